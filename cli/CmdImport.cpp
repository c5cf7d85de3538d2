// velmoractl import csv|xml FILE: creates services from a CSV file in the import layout or
// from the lighter edition's service.xml, in the database of the application's settings.
#include "Arguments.h"
#include "Command.h"

#include "store/Import.h"
#include "store/ZUVOzedovUzivara.h"

#include "foundation/InitSettings.h"
#include "foundation/Program.h"

#include <cstdio>

namespace velmora::cli {

int RunImport(const std::vector<std::string>& argsIn) {
    Arguments args(argsIn);
    std::vector<std::string> positional;
    while (args.Next()) {
        if (args.IsOption()) args.Unknown();
        positional.push_back(args.Current());
    }
    if (positional.size() != 2) {
        throw UsageError{"import needs the kind of file (csv or xml) and the file"};
    }
    const std::string& kind = positional[0];
    if (kind != "csv" && kind != "xml") {
        throw UsageError{"unknown kind of file \"" + kind + "\" (csv or xml)"};
    }
    if (const int rc = PrepareProgram("import", args.AppDir())) return rc;
    Program().echoLogToStderr = true;
    if (const int rc = OpenDatabase("import", true)) return rc;
    ZUVOzedovUzivara& db = Database();
    // A database from before the title column gets the upgrade the console runs at its start;
    // without it every record would be refused.
    db.CreateSchema(true);
    const ImportOutcome out =
        kind == "csv" ? ImportCsvFile(positional[1], db) : ImportServiceXmlFile(positional[1], db);
    if (args.Json()) {
        std::printf("{\"stored\": %d, \"skipped\": %d, \"notes\": [", out.stored, out.skipped);
        for (size_t i = 0; i < out.notes.size(); ++i) {
            std::printf("%s%s", i ? ", " : "", JsonText(out.notes[i]).c_str());
        }
        std::printf("]}\n");
    } else {
        std::printf("stored %d service(s), skipped %d\n", out.stored, out.skipped);
        for (const std::string& note : out.notes) {
            std::printf("  skipped %s\n", note.c_str());
        }
    }
    if (out.failed) {
        std::fprintf(stderr, "velmoractl import: %s\n", out.error.c_str());
        return kExitFailed;
    }
    return kExitOk;
}

} // namespace velmora::cli
