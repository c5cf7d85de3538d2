#pragma once
// Creating services in bulk from a CSV file in the system's import layout or from the
// service.xml file of the lighter edition. Shared by the console and velmoractl.
#include "store/ServiceRecords.h"

#include <functional>
#include <string>
#include <vector>

namespace velmora {

struct ImportOutcome {
    int stored = 0;
    int skipped = 0;
    // One line per skipped record: "line 3: ..." / "service 2: ...".
    std::vector<std::string> notes;
    // The import ended early (file missing, unreadable or not parsable); `error` says why
    // (the message also went to the system log). Records stored before stay stored.
    bool failed = false;
    std::string error;
    // The import was canceled after `done` of `total` records (lines or service elements);
    // the records before stay stored.
    bool canceled = false;
    int done = 0;
    int total = 0;
};

// How an import reports its way and is stopped, for a caller that runs it on a thread of
// its own. Both callbacks are called on the importing thread.
struct ImportControl {
    // After each record: records handled so far and their total.
    std::function<void(int done, int total)> progress;
    // Asked before each record; true stops the import there.
    std::function<bool()> canceled;
    // The caller shows failures itself: no dialog from the import (a thread without a window).
    bool quiet = false;
};

// The lines of a text: a line ends at CR, LF or CR LF; an end at the very end adds no line.
std::vector<std::string> SplitLines(const std::string& text);
// The eleven fields of one CSV line: each field is the text up to the next comma; a field
// without a comma after it, and every field after it, reads as empty.
ImportRecord SplitImportLine(const std::string& line);
// The number of fields of one CSV line: its commas, plus one when text other than blanks
// follows the last comma. A line holds at most eleven; more means a value held a comma (the
// layout has no quoting) and every field after it would be shifted.
size_t ImportLineFieldCount(const std::string& line);
inline constexpr size_t kImportFieldCount = 11;

// Imports every line of a CSV file; a UTF-8 byte-order mark at its start is skipped. Lines
// with more than eleven fields or with an empty sixth field (host) are skipped with a warning
// line; a record the database refuses is logged (ERR00508) and skipped. A file that cannot
// be read ends the import with ERR00507.
ImportOutcome ImportCsvText(const std::string& text, ZUVOzedovUzivara& db = Database(),
                            const ImportControl& control = {});
ImportOutcome ImportCsvFile(const std::string& path, ZUVOzedovUzivara& db = Database(),
                            const ImportControl& control = {});

// The elements of a service element that service.xml carries, in the file's list order.
const std::vector<std::string>& ServiceXmlElements();
// The service row one service element of service.xml stands for; `text(name)` gives the
// text of a child element ("" when missing).
ServiceRow ServiceXmlRow(const std::function<std::string(const std::string&)>& text);

// The service rows of the element children of the document element of a service.xml text,
// in document order. False with `error` (the parser's message and " (at byte N)") when the
// text does not parse.
bool ServiceXmlRows(const std::string& text, std::vector<ServiceRow>& rows, std::string& error);

// Imports every child of the document element of service.xml. A missing file gives
// "Cannot find service.xml file."; a document that does not parse gives ERR00601 (with the
// parser's message in `error` and the console's dialog, without it in the system log). An
// element without a type or a host is skipped with a warning line; a record the database
// refuses is logged (ERR00510) and skipped.
ImportOutcome ImportServiceXmlFile(const std::string& path, ZUVOzedovUzivara& db = Database(),
                                   const ImportControl& control = {});

// "3 service(s) stored." or "3 service(s) stored, 2 record(s) refused; the reason of each is
// in the system log."
std::string ImportSummary(const ImportOutcome& out);

// "5 services imported, 2 lines skipped" (or "... records skipped" for service.xml), after a
// cancel "Import canceled after 120 of 5000 lines: ...", then one line per skipped record
// with its place and reason.
std::string ImportReport(const ImportOutcome& out, bool csv);

} // namespace velmora
