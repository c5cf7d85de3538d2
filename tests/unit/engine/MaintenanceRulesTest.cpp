// The maintenance window rule (one-off and weekly, across midnight and from Sunday into
// Monday, by service, host and for all), the texts that describe a window, and the gate that
// holds alarms inside a window and after an acknowledgement.
#include "engine/AlarmGate.h"
#include "store/MaintenanceWindow.h"
#include "store/ResultRecord.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Converts the calendar fields to a time point and back, so each case carries a LocalTime as
// ToLocal produces it rather than one filled in by hand.
LocalTime At(int y, int mo, int d, int h, int mi, int s = 0) {
    return ToLocal(FromLocal(y, mo, d, h, mi, s));
}

// Builds a weekly window for every service. It dereferences the parse results unchecked, so
// callers must pass a valid day list and an "HH:MM" text. For example, Weekly("fri", "23:00", 120)
// gets startMinute 23 * 60 = 1380 and runs to Saturday 01:00.
MaintenanceWindow Weekly(const char* days, const char* at, int minutes) {
    MaintenanceWindow w;
    w.scope = "all";
    w.weekdays = *ParseWeekdays(days);
    w.startMinute = *ParseClockMinutes(at);
    w.durationMinutes = minutes;
    return w;
}

} // namespace

// Each case names a time and what WindowOpenUntil must report for it. The start minute counts as
// inside the window and the end minute does not, for one-off and weekly windows alike.
TEST(MaintenanceWindowRule, OneOffAndWeeklyWindowsOpenAndCloseAtTheirMinutes) {
    MaintenanceWindow once;
    once.scope = "all";
    once.startsAt = "2026-03-16 10:00:00";
    once.endsAt = "2026-03-16 12:00:00";
    const MaintenanceWindow friNight = Weekly("fri", "23:00", 120);      // into Saturday
    const MaintenanceWindow sunNight = Weekly("sun", "23:30", 60);       // into Monday
    // Opens Monday 22:00 to Tuesday 02:00 and Wednesday 22:00 to Thursday 02:00. A Tuesday 22:00
    // lies between the two openings.
    const MaintenanceWindow workdays = Weekly("mon,wed", "22:00", 240);  // two openings
    // A window as long as the whole week covers every minute. Even Sunday 23:59 is inside, and it
    // reports the end of the current round, the next Monday 00:00.
    const MaintenanceWindow wholeWeek = Weekly("mon", "00:00", kMinutesPerWeek);
    struct Case {
        const MaintenanceWindow* w;
        LocalTime at;
        // The end text WindowOpenUntil must return while the window is open at `at`, or nullopt
        // where it is closed.
        std::optional<std::string> until;
    } cases[] = {
        {&once, At(2026, 3, 16, 9, 59, 59), std::nullopt},
        {&once, At(2026, 3, 16, 10, 0), "2026-03-16 12:00:00"},
        {&once, At(2026, 3, 16, 11, 59, 59), "2026-03-16 12:00:00"},
        {&once, At(2026, 3, 16, 12, 0), std::nullopt}, // the end is excluded
        // 2026-03-20 is a Friday.
        {&friNight, At(2026, 3, 20, 22, 59), std::nullopt},
        {&friNight, At(2026, 3, 20, 23, 0), "2026-03-21 01:00:00"},
        {&friNight, At(2026, 3, 21, 0, 59, 30), "2026-03-21 01:00:00"},
        {&friNight, At(2026, 3, 21, 1, 0), std::nullopt},
        {&friNight, At(2026, 3, 27, 23, 30), "2026-03-28 01:00:00"}, // next week too
        {&friNight, At(2026, 3, 19, 23, 30), std::nullopt},          // Thursday
        // Sunday 2026-03-22 23:30 to Monday 00:30.
        {&sunNight, At(2026, 3, 22, 23, 29), std::nullopt},
        {&sunNight, At(2026, 3, 22, 23, 30), "2026-03-23 00:30:00"},
        {&sunNight, At(2026, 3, 23, 0, 29), "2026-03-23 00:30:00"},
        {&sunNight, At(2026, 3, 23, 0, 30), std::nullopt},
        {&sunNight, At(2026, 3, 16, 0, 10), "2026-03-16 00:30:00"}, // the Monday of the week before
        {&workdays, At(2026, 3, 17, 1, 0), "2026-03-17 02:00:00"},  // Monday's, after midnight
        {&workdays, At(2026, 3, 18, 23, 0), "2026-03-19 02:00:00"},
        {&workdays, At(2026, 3, 17, 22, 0), std::nullopt},          // Tuesday
        {&wholeWeek, At(2026, 3, 22, 23, 59), "2026-03-23 00:00:00"},
    };
    // The failure message prints the time and the rule text, so a failing case can be told apart
    // from the others.
    for (const Case& c : cases) {
        EXPECT_EQ(WindowOpenUntil(*c.w, c.at), c.until)
            << c.at.year << "-" << c.at.month << "-" << c.at.day << " " << c.at.hour << ":"
            << c.at.minute << " " << WeeklyRuleText(*c.w);
    }
    // A window ended early closes then, weekly or not; a weekly one stays ended.
    MaintenanceWindow ended = once;
    // endedAt cuts the window short. Before it, WindowOpenUntil reports endedAt instead of endsAt;
    // from endedAt on, it reports closed.
    ended.endedAt = "2026-03-16 10:30:00";
    EXPECT_EQ(WindowOpenUntil(ended, At(2026, 3, 16, 10, 15)), "2026-03-16 10:30:00");
    EXPECT_EQ(WindowOpenUntil(ended, At(2026, 3, 16, 10, 30)), std::nullopt);
    MaintenanceWindow endedWeekly = friNight;
    // Ended during its Friday 2026-03-20 round, the weekly window stays closed in the following
    // Friday's slot as well.
    endedWeekly.endedAt = "2026-03-20 23:10:00";
    EXPECT_EQ(WindowOpenUntil(endedWeekly, At(2026, 3, 27, 23, 30)), std::nullopt);
    // WindowCurrent takes a time text. An ended weekly window is no longer current, a weekly one
    // without an end is current years later, and a one-off is not current at its own endsAt.
    EXPECT_FALSE(WindowCurrent(endedWeekly, "2026-03-21 00:00:00"));
    EXPECT_TRUE(WindowCurrent(friNight, "2030-01-01 00:00:00"));
    EXPECT_FALSE(WindowCurrent(once, "2026-03-16 12:00:00"));
}

// Service 7's window runs 10:00 to 11:00, the db1.example host window 10:00 to 12:00, and the
// window for all 13:00 to 14:00, all on the same day.
TEST(MaintenanceWindowRule, ScopeByServiceHostAndAllAndTheLongestCoveringWindow) {
    MaintenanceWindow svc;
    svc.id = 1;
    svc.scope = "service";
    svc.serviceId = 7;
    svc.startsAt = "2026-03-16 10:00:00";
    svc.endsAt = "2026-03-16 11:00:00";
    MaintenanceWindow host = svc;
    host.id = 2;
    host.scope = "host";
    host.host = "db1.example";
    host.endsAt = "2026-03-16 12:00:00";
    MaintenanceWindow all = svc;
    all.id = 3;
    all.scope = "all";
    all.startsAt = "2026-03-16 13:00:00";
    all.endsAt = "2026-03-16 14:00:00";
    const std::vector<MaintenanceWindow> windows = {svc, host, all};
    const LocalTime t = At(2026, 3, 16, 10, 30);
    std::string until;
    // With another host, only the service window matches service 7. The optional last argument
    // receives that window's end.
    EXPECT_EQ(CoveringWindow(windows, 7, "other", t, &until)->id, 1);
    EXPECT_EQ(until, "2026-03-16 11:00:00");
    // Both the service and the host window cover 10:30 here, and the one that ends later is
    // returned.
    EXPECT_EQ(CoveringWindow(windows, 7, "db1.example", t, &until)->id, 2); // ends later
    EXPECT_EQ(CoveringWindow(windows, 8, "db1.example", t)->id, 2);
    EXPECT_EQ(CoveringWindow(windows, 8, "db1.example.org", t), nullptr); // the whole host only
    // An empty host still matches the window scoped to all. Its 13:00 start is inside and its
    // 14:00 end is not.
    EXPECT_EQ(CoveringWindow(windows, 8, "", At(2026, 3, 16, 13, 0))->id, 3);
    EXPECT_EQ(CoveringWindow(windows, 8, "", At(2026, 3, 16, 14, 0)), nullptr);
}

TEST(MaintenanceWindowRule, TextsOfTimesDaysAndLengths) {
    // Only "YYYY-MM-DD HH:MM" is accepted, and seconds ":00" are added. 2028-02-29 passes because
    // 2028 is a leap year.
    EXPECT_EQ(ParseWindowTime("2026-03-16 22:05"), "2026-03-16 22:05:00");
    EXPECT_EQ(ParseWindowTime("2028-02-29 00:00"), "2028-02-29 00:00:00");
    // Rejected: a date alone, a one-digit month, a day-first order, 29 February of the non-leap
    // year 2026, hour 24, minute 60, month 13, a "T" separator, given seconds, and the empty text.
    for (const char* bad : {"2026-03-16", "2026-3-16 22:05", "16.03.2026 22:05", "2026-02-29 10:00",
                            "2026-03-16 24:00", "2026-03-16 22:60", "2026-13-01 10:00",
                            "2026-03-16T22:05", "2026-03-16 22:05:00", ""}) {
        EXPECT_EQ(ParseWindowTime(bad), std::nullopt) << bad;
    }
    // A positive whole number followed by a unit m, h or d, in either case, is turned into
    // minutes: 4h is 4 * 60 = 240 and 2D is 2 * 1440 = 2880.
    EXPECT_EQ(ParseDurationMinutes("90m"), 90);
    EXPECT_EQ(ParseDurationMinutes("4h"), 240);
    EXPECT_EQ(ParseDurationMinutes("2D"), 2880);
    // Rejected: no number, no unit, zero, a sign, a fraction, a space before the unit, the unknown
    // unit w, and 99999999m.
    for (const char* bad : {"", "4", "h", "0h", "-1h", "1.5h", "4 h", "4w", "99999999m"}) {
        EXPECT_EQ(ParseDurationMinutes(bad), std::nullopt) << bad;
    }
    // Day names become a bit mask, with Monday 1, Tuesday 2 and Sunday 64, whatever their case.
    // Full names, other separators and empty items are rejected.
    EXPECT_EQ(ParseWeekdays("mon,TUE,sun"), 1 | 2 | 64);
    for (const char* bad : {"", ",", "mon,", "monday", "mon;tue", "mon,,tue"}) {
        EXPECT_EQ(ParseWeekdays(bad), std::nullopt) << bad;
    }
    // "22:00" gives 22 * 60 = 1320. The hour needs two digits and must be below 24.
    EXPECT_EQ(ParseClockMinutes("22:00"), 1320);
    EXPECT_EQ(ParseClockMinutes("24:00"), std::nullopt);
    EXPECT_EQ(ParseClockMinutes("7:00"), std::nullopt);
    // The rule text lists days Monday first, whatever order they were given in. It writes the
    // length in days where it divides evenly: 2880 minutes becomes "2d", while 90 stays "90m".
    EXPECT_EQ(WeeklyRuleText(Weekly("sun,mon", "23:30", 90)), "mon,sun 23:30 90m");
    EXPECT_EQ(WeeklyRuleText(Weekly("fri", "06:00", 2880)), "fri 06:00 2d");
    // Adding 60 minutes to 23:30 carries over into the next date.
    EXPECT_EQ(AddMinutes("2026-03-22 23:30:00", 60), "2026-03-23 00:30:00");
}

TEST(MaintenanceWindowRule, TheWindowsKeptForAnOutageReadBackAsTheyWere) {
    MaintenanceWindow once;
    once.id = 4;
    once.scope = "host";
    once.host = "db1.example";
    once.startsAt = "2026-03-16 10:00:00";
    once.endsAt = "2026-03-16 12:00:00";
    // Tab, newline and backslash in the reason must survive the text form.
    once.reason = "tab\there, line\nend, back\\slash";
    once.createdBy = "alice";
    MaintenanceWindow weekly = Weekly("sun,mon", "23:30", 90);
    weekly.id = 5;
    weekly.endedAt = "2026-03-20 10:00:00";
    const std::string text = EncodeWindows({once, weekly});
    const auto back = DecodeWindows(text);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), 2u);
    // Re-encoding what was decoded gives the same text byte for byte, and the weekly rule also
    // reads back unchanged.
    EXPECT_EQ(EncodeWindows(*back), text);
    EXPECT_EQ((*back)[0].reason, once.reason);
    EXPECT_EQ(WeeklyRuleText((*back)[1]), "mon,sun 23:30 90m");
    EXPECT_EQ(DecodeWindows(EncodeWindows({}))->size(), 0u);
    // Rejected: the last character cut off, another first line, an extra line appended after the
    // list, and an unknown escape "\q" inserted into the text.
    for (const std::string& bad : {text.substr(0, text.size() - 1), std::string("other format\n"),
                                   text + "1\tall\n", text.substr(0, 30) + "\\q" + text.substr(30)}) {
        EXPECT_FALSE(DecodeWindows(bad).has_value()) << bad;
    }
}

TEST(AlarmGate, WindowsHoldAlarmsAndRecoveriesAndTheAlarmComesAtTheRulesNextStep) {
    // One service failing on and on, N = 3, with a window over failures 3 and 4: the
    // alarms each repetition K sends (failures 1 to 9).
    struct Case {
        int k;
        std::vector<int> alarms;
    } cases[] = {
        {1, {6, 9}},   // the step at 3 held; the next step is 6
        {0, {5}},      // first time only: there is no next step, the held one comes at 5
        {2, {6}},      // 6 is the first multiple of both
        {3, {6, 9}},
    };
    // held is carried from each result into the next input, so a step held inside the window can
    // come out after it.
    for (const Case& c : cases) {
        bool held = false;
        std::vector<int> sent;
        for (int failure = 1; failure <= 9; ++failure) {
            // Each call gets the count of earlier failures (failure - 1), N = 3 and K.
            ResultPlan plan = PlanResult("Product", false, failure - 1, 3, c.k, "Failed");
            AlarmGateInput in;
            in.inMaintenance = failure == 3 || failure == 4;
            in.heldAlarm = held;
            in.keepOnSending = c.k;
            const AlarmGateResult r = GateAlarms(plan, in);
            EXPECT_EQ(r.inMaintenance, in.inMaintenance);
            held = r.heldAlarm;
            // GateAlarms changes the plan in place, so sendAlarm read here counts only the alarms
            // the gate let through.
            if (plan.sendAlarm) {
                sent.push_back(failure);
            }
        }
        EXPECT_EQ(sent, c.alarms) << "K=" << c.k;
    }
    // A pass inside a window sends no recovery and ends the held state.
    ResultPlan pass = PlanResult("Product", true, 4, 3, 1, "Failed");
    ASSERT_TRUE(pass.sendRecovery);
    AlarmGateInput in;
    in.inMaintenance = true;
    in.heldAlarm = true;
    const AlarmGateResult r = GateAlarms(pass, in);
    EXPECT_FALSE(pass.sendRecovery);
    EXPECT_FALSE(r.heldAlarm);
    EXPECT_TRUE(r.inMaintenance);
    // A wizard test run is never marked nor held.
    ResultPlan setup = PlanResult("Setup", false, 0, 1, 1, "");
    // The input here still has the window on and an alarm held.
    EXPECT_FALSE(GateAlarms(setup, in).inMaintenance);
}

TEST(AlarmGate, AnAcknowledgementStopsAlarmsAndTheRecoveryNamesAndClearsIt) {
    AlarmGateInput acked;
    acked.ackBy = "alice";
    acked.ackComment = "disk swap";
    acked.keepOnSending = 1;
    // With N = 3 and K = 1, the steps fall at 3, 6 and 9, so the 6th failure is due. The
    // acknowledgement drops the alarm, but a failure does not end the acknowledgement.
    ResultPlan fail = PlanResult("Product", false, 5, 3, 1, "Failed"); // the 6th: due
    ASSERT_TRUE(fail.sendAlarm);
    EXPECT_FALSE(GateAlarms(fail, acked).clearAck);
    EXPECT_FALSE(fail.sendAlarm);

    ResultPlan recover = PlanResult("Product", true, 6, 3, 1, "Failed");
    // The recovery is still sent, with a suffix naming who acknowledged and their comment, and it
    // asks for the acknowledgement to be cleared.
    const AlarmGateResult r = GateAlarms(recover, acked);
    EXPECT_TRUE(recover.sendRecovery);
    EXPECT_EQ(r.recoverySuffix, " (acknowledged by alice: disk swap)");
    EXPECT_TRUE(r.clearAck);

    // A pass below the threshold sends nothing but still ends the acknowledgement.
    ResultPlan early = PlanResult("Product", true, 1, 3, 1, "Failed");
    const AlarmGateResult e = GateAlarms(early, acked);
    EXPECT_FALSE(early.sendRecovery);
    EXPECT_EQ(e.recoverySuffix, "");
    EXPECT_TRUE(e.clearAck);

    // Without acknowledgement nor window the plan is untouched.
    ResultPlan plain = PlanResult("Product", true, 6, 3, 1, "Failed");
    const AlarmGateResult p = GateAlarms(plain, AlarmGateInput{});
    EXPECT_TRUE(plain.sendRecovery);
    EXPECT_EQ(p.recoverySuffix, "");
    EXPECT_FALSE(p.clearAck);
}

TEST(AlarmGate, MarkedResultsKeepTheirMarksThroughTheSpoolAndTheStatements) {
    // quote returns its input unchanged, so the expected statements show the texts exactly as the
    // records hold them.
    const auto quote = [](std::string_view s) { return std::string(s); };
    ResultRecord plain{1, 2, "2026-03-16 10:00:05", 1, "Failed", 12, false, "", false, false};
    ResultRecord marked = plain;
    marked.inMaintenance = true;
    marked.clearAck = true;
    // Unmarked records keep the first spool layout and statements byte for byte.
    EXPECT_EQ(EncodeResult(plain)[0], 1);
    // Both the plain and the marked record must decode back equal to what was encoded.
    EXPECT_EQ(DecodeResult(EncodeResult(plain)), plain);
    EXPECT_EQ(DecodeResult(EncodeResult(marked)), marked);
    // report_counted is worked out in SQL: 0 when the access time lies before today, 1 otherwise.
    const auto plainSql = ResultStatements(plain, quote);
    EXPECT_EQ(plainSql.back(), "insert into access_history (access_datetime,service_id,response_time,"
                               "service_status,result_id,report_counted) values (\"2026-03-16 10:00:05\",2,12,"
                               "\"Failed\",1,if(cast(\"2026-03-16 10:00:05\" as datetime)<curdate(),0,1))");
    const auto markedSql = ResultStatements(marked, quote);
    EXPECT_EQ(markedSql.back(),
              "insert into access_history (access_datetime,service_id,response_time,"
              "service_status,result_id,report_counted,in_maintenance) values (\"2026-03-16 10:00:05\",2,12,"
              "\"Failed\",1,if(cast(\"2026-03-16 10:00:05\" as datetime)<curdate(),0,1),\"y\")");
    // The marked record's first statement resets the acknowledgement columns of its service, id 2.
    EXPECT_NE(markedSql[0].find("ack_by=\"\",ack_comment=\"\",ack_at=NULL where id=2"),
              std::string::npos);
    // Once one record in the batch is marked, the single insert names the in_maintenance column
    // for every row, and the unmarked row gets "n". The acknowledgement reset lists its service
    // ids in an in (...) clause.
    const auto batch = BatchStatements({plain, marked}, quote);
    EXPECT_NE(batch.back().find("result_id,report_counted,in_maintenance) values"), std::string::npos);
    EXPECT_NE(batch.back().find(",0,1),\"n\"),("), std::string::npos);
    EXPECT_EQ(batch[1], "update service set ack_by=\"\",ack_comment=\"\",ack_at=NULL where id in (2)");
}
