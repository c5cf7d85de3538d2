// The history window's pure pieces: export file names, CSV quoting, the text and markup
// writers' line shapes, the port text and the paging rules.
#include "console/HistoryExport.h"
#include "console/HistoryPaging.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace velmora::history;

// The chosen name is kept when everything from the first dot of its last path part matches the
// extension, ignoring case. Otherwise the extension is appended, so report.2008.csv gets a second
// .csv and page.htm gains .html.
TEST(HistoryExport, FileNameGetsTheExtensionUnlessItsFileNameEndsFromTheFirstStopInIt) {
    struct Case {
        const char* chosen;
        const char* extension;
        const char* written;
    } cases[] = {
        {"report.old", ".csv", "report.old.csv"},
        {"report.csv", ".csv", "report.csv"},
        {"report.2008.csv", ".csv", "report.2008.csv.csv"},
        {"report", ".csv", "report.csv"},
        {"REPORT.CSV", ".csv", "REPORT.CSV"},
        {"/tmp/x.y/report", ".xls", "/tmp/x.y/report.xls"},  // a folder's stop does not count
        {"/tmp/x.y/report.xls", ".xls", "/tmp/x.y/report.xls"},
        {"notes.txt", ".txt", "notes.txt"},
        {"page.htm", ".html", "page.htm.html"},
        {"chart.png", ".bmp", "chart.png.bmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExportFileName(c.chosen, c.extension), c.written) << c.chosen;
    }
}

// A value is quoted when it holds a space, comma, quote, tab or CR, and inner quotes are doubled.
// An empty value stays bare unless it is the line's only value, where it becomes two quote marks.
// UTF-8, angle brackets, ampersands and dashes stay unquoted.
TEST(HistoryExport, CsvQuotesBlanksControlsCommasAndQuotes) {
    struct Case {
        std::vector<std::string> values;
        const char* line;
    } cases[] = {
        {{"2008-03-01", "TCP", "10.0.0.1", "80", "12"}, "2008-03-01,TCP,10.0.0.1,80,12"},
        {{"2008-03-01 10:00:00", "x"}, "\"2008-03-01 10:00:00\",x"},
        {{"a,b", "c"}, "\"a,b\",c"},
        {{"say \"hi\"", "q"}, "\"say \"\"hi\"\"\",q"},
        {{"tab\there", "cr\rx"}, "\"tab\there\",\"cr\rx\""},
        {{"", "x", ""}, ",x,"},
        {{""}, "\"\""},
        {{"caf\xc3\xa9<&>"}, "caf\xc3\xa9<&>"},
        {{"---"}, "---"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvLine(c.values), c.line);
    }
    // Each row pairs a position with its values; only the values are written.
    ExportTable t;
    t.rows = {{0, {"a b", "1"}}, {3, {"c"}}};
    // CSV ends every row, the last included, with CR LF. The plain text writer puts a tab after
    // each value, then the CR LF.
    EXPECT_EQ(CsvText(t), "\"a b\",1\r\nc\r\n");
    EXPECT_EQ(PlainText(t), "a b\t1\t\r\nc\t\r\n");
}

TEST(HistoryExport, MarkupEscapesSpecialCharactersAndDropsOnesXmlForbids) {
    // Less-than, greater-than, ampersand and double quote become entities; the apostrophe is left
    // as it is.
    EXPECT_EQ(MarkupEscape("a<b>&\"c\"'"), "a&lt;b&gt;&amp;&quot;c&quot;'");
    // Control bytes are dropped except tab, CR and LF, and multibyte UTF-8 passes unchanged.
    EXPECT_EQ(MarkupEscape(std::string("x\x01y\tz\r\n", 7)), "xy\tz\r\n");
    EXPECT_EQ(MarkupEscape("\xc3\xa9"), "\xc3\xa9");
}

TEST(HistoryExport, HtmlRowClassFollowsThePositionInTheList) {
    // Rows stored at positions 1 and 4 come out as row_odd, then row_even, each on its own line
    // between CR LF.
    ExportTable t;
    t.captions = {"A"};
    t.rows = {{1, {"x"}}, {4, {"y"}}};
    const std::string html = HtmlText(t);
    EXPECT_NE(html.find("\r\n<tr class=row_odd><td>x</td></tr>\r\n<tr class=row_even><td>y</td></tr>\r\n"),
              std::string::npos);
    EXPECT_EQ(html.rfind("\r\n"), html.size() - 2);
}

TEST(HistoryPaging, PortTextShowsDashesForZeroOrEmpty) {
    // Zero or empty shows as three dashes; any other text, leading zeros included, is shown as
    // stored.
    EXPECT_EQ(PortText("0"), "---");
    EXPECT_EQ(PortText(""), "---");
    EXPECT_EQ(PortText("80"), "80");
    EXPECT_EQ(PortText("010"), "010");
}

TEST(HistoryPaging, StatementsEndInTheirPageLimit) {
    // Offset 2000 with the list's 1000-row page gives LIMIT 2000,1001. Service, response time and
    // id follow the time in the ordering, so rows with equal times still sort one way.
    const std::string list = PageStatement(kAccessHistory, 2000);
    // One row beyond the page tells whether Next has anything to show.
    EXPECT_TRUE(list.ends_with("ORDER BY ah.access_datetime DESC, ah.service_id DESC, ah.response_time DESC, "
                               "ah.id DESC LIMIT 2000,1001"))
        << list;
    // Chart pages hold 10 rows, so offset 20 reads 11 rows from there; by default the chart groups
    // the daily summary table.
    const std::string chart = PageStatement(kHostErrorChart, 20);
    EXPECT_TRUE(chart.ends_with(" LIMIT 20,11")) << chart;
    EXPECT_NE(chart.find("FROM alarm_msg_history_daily GROUP BY service_id"), std::string::npos) << chart;
    // The largest groups first, then the most recent.
    EXPECT_NE(chart.find("GROUP BY s.ip ORDER BY total DESC, MAX(g.last) DESC, s.ip"), std::string::npos);
    // Passing false reads the chart from the full alarm history instead.
    const std::string fromHistory = PageStatement(kHostErrorChart, 20, false);
    EXPECT_NE(fromHistory.find("FROM alarm_msg_history GROUP BY service_id"), std::string::npos) << fromHistory;
    // The count statement joins the service table but has no ORDER BY and no LIMIT.
    EXPECT_EQ(CountStatement(kErrorHistory),
              "SELECT count(*) AS totalRecord FROM alarm_msg_history amh JOIN service s ON amh.service_id=s.id");
}

// A quoter that marks its values, so the tests see which texts went through it.
const Quoter kQuote = [](std::string_view v) { return "'" + std::string(v) + "'"; };

TEST(HistoryPaging, KeyPagesReadFromTheShownRowsKey) {
    // A fresh state reads from the newest row, with no key condition and hence no OR, and reads
    // 1001 rows with no offset in the LIMIT.
    PageState s;
    const std::string first = ListPageStatement(kErrorHistory, s, kQuote);
    EXPECT_TRUE(first.ends_with("ORDER BY amh.alarm_datetime DESC, amh.service_id DESC, amh.msg DESC, "
                                "amh.service_status DESC, amh.id DESC LIMIT 1001"))
        << first;
    EXPECT_EQ(first.find(" OR "), std::string::npos);

    // Loading takes the row count and the keys of the first and last rows shown; 1001 rows means
    // one beyond the page, so Next is enabled.
    ASSERT_TRUE(ListPageLoaded(s, 1001, {"2008-03-10 00:00:00", "7", "up", "Failed", "90"},
                               {"2008-03-09 12:00:00", "3", "a \"b\"", "Failed", "12"}));
    EXPECT_TRUE(NextEnabled(s, kErrorHistory));
    NextPage(s, kErrorHistory);
    // Service id and id are compared as quoted text too, since each key value goes through the
    // quoter.
    const std::string next = ListPageStatement(kErrorHistory, s, kQuote);
    // After the last row shown: every row whose values, compared in the list's order, are
    // lower; the time alone bounds where the server starts.
    EXPECT_NE(next.find(" AND amh.alarm_datetime<='2008-03-09 12:00:00' AND (amh.alarm_datetime<'2008-03-09 "
                        "12:00:00' OR (amh.alarm_datetime='2008-03-09 12:00:00' AND (amh.service_id<'3' OR "
                        "(amh.service_id='3' AND (amh.msg<'a \"b\"' OR (amh.msg='a \"b\"' AND "
                        "(amh.service_status<'Failed' OR (amh.service_status='Failed' AND amh.id<'12'))))))))"
                        " ORDER BY"),
              std::string::npos)
        << next;
    EXPECT_TRUE(next.ends_with("amh.id DESC LIMIT 1001")) << next;
    // A second full page moves on; the third page returns 400 rows, fewer than 1001, so it is the
    // last.
    ASSERT_TRUE(ListPageLoaded(s, 1001, {"2008-03-09 11:00:00", "3", "c", "Failed", "11"},
                               {"2008-03-08 12:00:00", "2", "d", "Failed", "5"}));
    NextPage(s, kErrorHistory);
    ASSERT_TRUE(ListPageLoaded(s, 400, {"2008-03-07 11:00:00", "3", "e", "Failed", "4"},
                               {"2008-03-06 12:00:00", "1", "f", "Failed", "1"}));
    // Three pages in, the offset counts the 2000 rows before it, and pageEnd the 3000 rows a full
    // page would reach.
    EXPECT_EQ(s.offset, 2000);
    EXPECT_EQ(s.pageEnd, 3000);
    EXPECT_FALSE(NextEnabled(s, kErrorHistory));

    // Previous reads the page before the first row shown, oldest first, and knows the page
    // it came from follows.
    PreviousPage(s, kErrorHistory);
    // Read ascending from the first shown row's key, 1000 rows with no extra, the page sits at
    // offset 1000.
    const std::string previous = ListPageStatement(kErrorHistory, s, kQuote);
    EXPECT_NE(previous.find(" AND amh.alarm_datetime>='2008-03-07 11:00:00' AND (amh.alarm_datetime>"),
              std::string::npos)
        << previous;
    EXPECT_TRUE(previous.ends_with("amh.id ASC LIMIT 1000")) << previous;
    EXPECT_EQ(s.offset, 1000);
    ASSERT_TRUE(ListPageLoaded(s, 1000, {"2008-03-09 11:00:00", "3", "c", "Failed", "11"},
                               {"2008-03-08 12:00:00", "2", "d", "Failed", "5"}));
    EXPECT_TRUE(NextEnabled(s, kErrorHistory));
    EXPECT_TRUE(PreviousEnabled(s));

    // A short page before a row (rows above it were deleted) turns into the first page.
    PreviousPage(s, kErrorHistory);
    EXPECT_EQ(s.anchor, Anchor::First);  // back at offset 0: the newest rows, no key
    EXPECT_EQ(s.offset, 0);
    // A Before page that finds 999 rows, fewer than a page, is not kept: loading returns false,
    // and the state falls back to exactly the first page's statement.
    s.offset = 3000;
    s.anchor = Anchor::Before;
    s.anchorKey = {"2008-03-01 00:00:00", "1", "x", "Failed", "1"};
    EXPECT_FALSE(ListPageLoaded(s, 999, {}, {}));
    EXPECT_EQ(s.anchor, Anchor::First);
    EXPECT_EQ(s.offset, 0);
    EXPECT_EQ(ListPageStatement(kErrorHistory, s, kQuote), first);
}

TEST(HistoryPaging, NextAndPreviousMoveByPagesAndSetTheButtons) {
    // Offset 0 disables Previous; a total of 2500, beyond the first page's end, enables Next.
    PageState list;
    list.total = 2500;
    list.firstKey = list.lastKey = {"2008-03-10 00:00:00", "1", "5", "1"};
    EXPECT_FALSE(PreviousEnabled(list));
    EXPECT_TRUE(NextEnabled(list, kAccessHistory));
    // Two moves of 1000 put the page at 2000 to 3000, which covers the 2500 total, so Next turns
    // off.
    NextPage(list, kAccessHistory);
    NextPage(list, kAccessHistory);
    EXPECT_EQ(list.offset, 2000);
    EXPECT_EQ(list.pageEnd, 3000);
    EXPECT_FALSE(NextEnabled(list, kAccessHistory));
    EXPECT_TRUE(PreviousEnabled(list));
    PreviousPage(list, kAccessHistory);
    EXPECT_EQ(list.offset, 1000);
    // With a total of 2000, the page starting at 1000 already reaches the end.
    list.total = 2000;
    EXPECT_FALSE(NextEnabled(list, kAccessHistory));
    // From a page that showed no row (its rows were deleted): back to the first page.
    list.firstKey.clear();
    PreviousPage(list, kAccessHistory);
    EXPECT_EQ(list.offset, 0);
    EXPECT_EQ(list.anchor, Anchor::First);

    // Chart pages never go below offset 0 and move by 10; their Next depends only on furtherPage,
    // not on a total.
    PageState chart;
    PreviousPage(chart, kDateErrorChart);
    EXPECT_EQ(chart.offset, 0);
    NextPage(chart, kDateErrorChart);
    EXPECT_EQ(chart.offset, 10);
    EXPECT_FALSE(NextEnabled(chart, kDateErrorChart));
    chart.furtherPage = true;
    EXPECT_TRUE(NextEnabled(chart, kDateErrorChart));
}

TEST(HistoryExport, TextKeepsOneLinePerRowAndOneColumnPerValue) {
    ExportTable t;
    // Newlines, tabs, backslashes and CR inside values are written as backslash escapes, so only
    // the writer's own tabs and CR LF remain.
    t.rows = {{0, {"line one\nline two", "a\tb", "c:\\temp\\x", "cr\r"}}, {1, {"plain", "", "", ""}}};
    const std::string text = PlainText(t);
    EXPECT_EQ(text, "line one\\nline two\ta\\tb\tc:\\\\temp\\\\x\tcr\\r\t\r\n"
                    "plain\t\t\t\t\r\n");
    // Splitting at the line ends and tabs gives back the table's shape.
    size_t lines = 0;
    // Counts CR LF pairs: two rows must give exactly two, and the eight tabs are four per row, one
    // after each value.
    for (size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) {
        ++lines;
    }
    EXPECT_EQ(lines, 2u);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\t'), 8);
}

TEST(HistoryPaging, ChartTicksAreWholeNumbersWithRoomAboveTheHighestBar) {
    struct Case {
        long long highest, top, step;
    } cases[] = {
        {0, 1, 1}, {1, 2, 1}, {2, 3, 1}, {3, 4, 1}, {9, 10, 1}, {10, 12, 2},
        {11, 12, 2}, {40, 50, 5}, {87, 100, 10}, {1000, 1200, 200}, {123456, 160000, 20000},
    };
    // Each top exceeds the highest bar and splits into at most 10 equal whole steps. For example,
    // 87 rounds up to 100 in steps of 10, 10 goes to 12 in steps of 2, and 0 still gets a top of
    // 1.
    for (const Case& c : cases) {
        const WholeTicks t = ChartTicks(c.highest);
        EXPECT_EQ(t.top, c.top) << c.highest;
        EXPECT_EQ(t.step, c.step) << c.highest;
        EXPECT_GT(t.top, c.highest);
        EXPECT_LE(t.top / t.step, 10);
        EXPECT_EQ(t.top % t.step, 0);
    }
    // The tooltip is the full host name, a colon and the count, with no shortening.
    EXPECT_EQ(BarToolTip("very-long-host-name.example.org", 42), "very-long-host-name.example.org: 42");
}

TEST(HistoryPaging, PositionTextCountsRowsAndRoundsLargeTotals) {
    // Counts get thousands separators and a dash between first and last. Estimates of a million or
    // more are shown in millions with one decimal, which is dropped when it is zero. A last row
    // below the first reads as none.
    const struct {
        long long first, last, estimate;
        const char* text;
    } cases[] = {
        {1001, 2000, 1234567, "rows 1,001\u20132,000 of about 1.2 million"},
        {1, 1000, 2000000, "rows 1\u20131,000 of about 2 million"},
        {1, 300, 300, "rows 1\u2013300 of about 300"},
        {1, 1000, 0, "rows 1\u20131,000 of about 1,000"},  // no estimate: at least what is shown
        {1, 0, 50, "rows: none"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(velmora::history::PositionText(c.first, c.last, c.estimate), c.text);
    }
}

TEST(HistoryPaging, FilterTextsAreQuotedAndWildcardsTakenLiterally) {
    using namespace velmora::history;
    const Quoter quote = [](std::string_view t) { return "\"" + std::string(t) + "\""; };
    HistoryFilter f;
    f.title = "50%_off";
    f.host = "10.0.0.1";
    // Title and host searches become LIKE patterns wrapped in %, with % and _ escaped by a
    // backslash and then quoted, so 50%_off matches only that literal text.
    EXPECT_EQ(FilterServicesStatement(f, quote),
              "SELECT id FROM service WHERE 1=1 AND title LIKE \"%50\\%\\_off%\" AND ip LIKE \"%10.0.0.1%\" "
              "ORDER BY id");
    // No service matched: no row, whatever the other conditions.
    PageState first;
    // The filter names texts but no service ids, so the list statement adds AND 1=0.
    EXPECT_NE(ListPageStatement(kAccessHistory, first, quote, f).find(" AND 1=0"), std::string::npos);
    f.serviceIds = {3, 7};
    f.from = "2008-03-01";
    f.to = "2008-03-02";
    // Service ids go in unquoted as an IN list, and the day bounds widen to the first and last
    // second of their days.
    const std::string sql = ListPageStatement(kErrorHistory, first, quote, f);
    EXPECT_NE(sql.find("amh.service_id IN (3,7)"), std::string::npos) << sql;
    EXPECT_NE(sql.find("amh.alarm_datetime>=\"2008-03-01 00:00:00\" AND amh.alarm_datetime<=\"2008-03-02 23:59:59\""),
              std::string::npos) << sql;
    // The estimate reads the daily summary and compares its day column with the dates as given.
    EXPECT_NE(EstimateStatement(kErrorHistory, f, quote).find("alarm_msg_history_daily WHERE 1=1 AND service_id IN "
                                                              "(3,7) AND day>=\"2008-03-01\" AND day<=\"2008-03-02\""),
              std::string::npos);
}
