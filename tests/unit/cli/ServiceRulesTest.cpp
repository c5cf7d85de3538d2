// The rules a service must meet before the wizard or velmoractl stores it: required fields
// per type with the wizard's messages, the port range and the schedule choices.
#include "store/ServiceRules.h"

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// Starts from the type's new-row defaults and overrides only the given columns, so each case names
// just what differs from a fresh row.
ServiceRow Row(const std::string& type, std::initializer_list<std::pair<const char*, std::string>> values) {
    ServiceRow row = NewServiceRow(type);
    for (const auto& [c, v] : values) row.Set(c, v);
    return row;
}

// Formats the first problem as its column, a colon and its message, or returns an empty string
// when the row has none.
std::string Problem(const ServiceRow& row) {
    const auto p = FirstFieldProblem(row);
    return p ? p->column + ": " + p->message : "";
}

} // namespace

// Only the first problem counts. A POP3 row with just a host passes on its defaults, and a port
// with spaces around it is accepted. A TCP row with just a host fails on its port, so the TCP
// default port does not pass. A proxy host needs a proxy port, and for FTP a proxy port needs a
// proxy host.
TEST(ServiceRules, RequiredFieldsGiveTheWizardsFirstMessage) {
    struct Case {
        ServiceRow row;
        std::string problem;
    } cases[] = {
        {Row("POP3", {{"ip", "mail.example"}}), ""},
        {Row("POP3", {}), "ip: POP3 Host field is empty."},
        {Row("POP3", {{"ip", "m"}, {"port", "0"}}), "port: POP3 Port is invalid integer, zero or empty."},
        {Row("POP3", {{"ip", "m"}, {"port", "11x"}}), "port: POP3 Port is invalid integer, zero or empty."},
        {Row("POP3", {{"ip", "m"}, {"port", " 110 "}}), ""},
        {Row("POP3", {{"ip", "m"}, {"timeout", ""}}), "timeout: POP3 Connection Timeout is invalid integer, zero or empty."},
        {Row("TCP", {{"ip", "h"}}), "port: TCP Port is invalid integer, zero or empty."},
        {Row("Ping", {{"ip", "h"}}), ""},
        {Row("URL", {}), "ip: URL field is empty."},
        {Row("URL", {{"ip", "h"}, {"proxy_ip", "p"}}), "proxy_port: URL Proxy Port is invalid integer, zero or empty."},
        {Row("FTP", {{"ip", "h"}, {"proxy_port", "8080"}}), "proxy_ip: FTP Proxy IP field is empty."},
        {Row("MySQL", {{"ip", "h"}}), "database_name: Database Name field is empty."},
        {Row("WMI Process", {{"ip", "h"}}), "wmi_process_name: WMI Process Name field is empty."},
        {Row("WMI Share Folder", {{"ip", "h"}, {"wmi_namespace", ""}}), "wmi_namespace: WMI Name Space field is empty."},
        {Row("WMI HD Freespace", {{"ip", "h"}}), "wmi_freespace: Please select the freespace size."},
        {Row("WMI HD Freespace", {{"ip", "h"}, {"wmi_freespace", "107374182"}}), ""},
        {Row("SNTP", {{"ip", "h"}, {"buffer_size", "0"}}), "buffer_size: SNTP Buffer Size is invalid integer, zero or empty."},
    };
    for (const Case& c : cases) {
        // The service column identifies the failing case.
        EXPECT_EQ(Problem(c.row), c.problem) << c.row.Get("service");
    }
}

// This overload takes the type, a reader for each column's text and a reader that tells whether a
// column's option is on.
TEST(ServiceRules, OptionalFieldsCountOnlyWithTheirOption) {
    // Every column reads as empty text.
    const auto text = [](const std::string&) { return std::string(); };
    // The DNS expected-address column is empty, but its option is off, so it raises no problem.
    EXPECT_FALSE(FirstFieldProblem("DNS", [](const std::string& c) { return c == "dns_expect_ip_domain" ? "" : "53"; },
                                   [](const std::string&) { return false; }));
    // With every option on, NNTP's empty group is reported even though every other column reads 1.
    const auto on = FirstFieldProblem("NNTP", [](const std::string& c) { return c == "nntp_group" ? "" : "1"; },
                                      [](const std::string&) { return true; });
    ASSERT_TRUE(on);
    EXPECT_EQ(on->message, "NNTP Group field is empty.");
    // LDAP reports nothing even with every column empty and every option on.
    EXPECT_FALSE(FirstFieldProblem("LDAP", text, [](const std::string&) { return true; }));
}

TEST(ServiceRules, PortMustBeAPortNumber) {
    // Ports above 65535 or below 1 are refused with the type named in the message; 65535 itself
    // passes.
    EXPECT_EQ(PortRangeProblem(Row("POP3", {{"port", "70000"}})), "POP3 Port must be a number from 1 to 65535.");
    EXPECT_EQ(PortRangeProblem(Row("POP3", {{"port", "-1"}})), "POP3 Port must be a number from 1 to 65535.");
    EXPECT_EQ(PortRangeProblem(Row("POP3", {{"port", "65535"}})), "");
    // Ping accepts port 0 but still refuses 99999, and that message carries no type name.
    EXPECT_EQ(PortRangeProblem(Row("Ping", {{"port", "0"}})), "");
    EXPECT_EQ(PortRangeProblem(Row("Ping", {{"port", "99999"}})), "Port must be a number from 1 to 65535.");
}

TEST(ServiceRules, ScheduleChoices) {
    const std::string select = "Please select the scheduling method.", valid = "Please select valid minute and hour.";
    struct Case {
        const char *by, *hour, *minute, *problem;
    } cases[] = {
        {"", "", "05", "Please select the scheduling method."},
        {"Weekly", "", "05", "Please select the scheduling method."},
        {"Hourly", "", "", "Please select the scheduling method."},
        {"Hourly", "", "00", ""},
        {"Hourly", "", "59", ""},
        {"Hourly", "", "75", "Please select valid minute and hour."},
        {"Hourly", "", "ab", "Please select valid minute and hour."},
        {"Daily", "", "30", "Please select the scheduling method."},
        {"Daily", "23", "30", ""},
        {"Daily", "24", "30", "Please select valid minute and hour."},
        {"Minutely", "", "5", ""},
        {"Minutely", "", "7", "Please select valid minute and hour."},
        {"Minutely", "", "30", ""},
    };
    // A missing or unknown method, or Daily without an hour, gives the first message. A minute
    // outside 00 to 59 or not made of digits, an hour of 24, or a Minutely interval such as 7
    // gives the second. Minutely 5 and 30 pass.
    for (const Case& c : cases) {
        EXPECT_EQ(ScheduleProblem(c.by, c.hour, c.minute), c.problem) << c.by << " " << c.hour << ":" << c.minute;
    }
}

TEST(ServiceRules, WholeNumbers) {
    long long v = 0;
    // Spaces around the number and a leading plus sign are accepted.
    EXPECT_TRUE(ParseWholeNumber(" +42 ", &v));
    EXPECT_EQ(v, 42);
    EXPECT_TRUE(ParseWholeNumber("-3", &v));
    EXPECT_EQ(v, -3);
    // Blank text, inner spaces, hex, a doubled sign, a value too large for long long and a
    // fraction are all refused; these calls pass no output pointer.
    for (const char* bad : {"", " ", "4 2", "0x10", "++1", "99999999999999999999", "1.5"}) {
        EXPECT_FALSE(ParseWholeNumber(bad)) << bad;
    }
}

// Any CR, LF or NUL in user IDs, passwords, NNTP groups, and URL agent or header values is
// reported under that column, using the field's label.
TEST(ServiceRules, ValuesForProtocolLinesRefuseLineBreaksAndNul) {
    struct Case {
        ServiceRow row;
        std::string problem;
    } cases[] = {
        {Row("NNTP", {{"ip", "news"}, {"port", "119"}, {"username", "reader\r\nGROUP x"}}),
         "username: NNTP User ID must not contain a line break or NUL character."},
        {Row("NNTP", {{"ip", "news"}, {"port", "119"}, {"password", std::string("p\0w", 3)}}),
         "password: NNTP Password must not contain a line break or NUL character."},
        {Row("NNTP", {{"ip", "news"}, {"port", "119"}, {"nntp_group", "comp\nQUIT"}}),
         "nntp_group: NNTP Group must not contain a line break or NUL character."},
        {Row("URL", {{"ip", "http://web"}, {"port", "80"}, {"url_user_agent", "UA\r\nX-Injected: 1"}}),
         "url_user_agent: URL User Agent must not contain a line break or NUL character."},
        {Row("URL", {{"ip", "http://web"}, {"port", "80"}, {"url_header_data", "X-A=1\nX-B: 2"}}),
         "url_header_data: URL Header Info must not contain a line break or NUL character."},
        {Row("URL", {{"ip", "http://web"}, {"port", "80"}, {"username", "a\rb"}}),
         "username: URL Username must not contain a line break or NUL character."},
        // Tabs and other text are fine; a required field still comes first.
        {Row("URL", {{"ip", "http://web"}, {"port", "80"}, {"url_user_agent", "UA\t(x; y)"}}), ""},
        {Row("NNTP", {{"username", "a\nb"}}), "ip: NNTP Host field is empty."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Problem(c.row), c.problem);
    }
    // The imports use the same rule without the required fields.
    const auto p = FirstLineValueProblem(Row("IMAP", {{"imap_mailbox", "INBOX\r\nA1 LOGOUT"}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->message, "IMAP Mailbox must not contain a line break or NUL character.");
}

// The SNMP type's settings, in the order the forms and velmoractl report them; a new row
// (port 161, v2c, community "public") needs only a host and an OID.
TEST(ServiceRules, SnmpSettings) {
    // The base SNMP row has a host and a valid OID; the given pairs override it.
    const auto snmp = [](std::initializer_list<std::pair<const char*, std::string>> values) {
        ServiceRow row = Row("SNMP", {{"ip", "agent"}, {"snmp_oid", "1.3.6.1.2.1.1.3.0"}});
        for (const auto& [c, v] : values) row.Set(c, v);
        return row;
    };
    // Builds an SNMPv3 row on that base with a user, SHA authentication, AES privacy and both
    // passwords long enough, so each case breaks exactly one setting.
    const auto v3 = [&](std::initializer_list<std::pair<const char*, std::string>> values) {
        ServiceRow row = snmp({{"snmp_version", "3"}, {"snmp_user", "ops"}, {"snmp_auth_protocol", "SHA"},
                               {"snmp_auth_password", "authpass1"}, {"snmp_priv_protocol", "AES"},
                               {"snmp_priv_password", "privpass1"}});
        for (const auto& [c, v] : values) row.Set(c, v);
        return row;
    };
    struct Case {
        ServiceRow row;
        std::string problem;
    };
    // The OID is trimmed and may start with a dot, but it needs at least two arcs, each in range,
    // and it counts as empty when blank after trimming. The version must be 1, 2c or 3, and v1
    // needs a community. V3 needs a user, known protocols, and authentication whenever privacy is
    // set; eight-character passwords are required only for the protocols that are set. Numeric
    // operators need a value that parses within range, = accepts text, and contains needs any
    // value.
    const Case cases[] = {
        {Row("SNMP", {}), "ip: SNMP Host field is empty."},
        {Row("SNMP", {{"ip", "agent"}}), "snmp_oid: SNMP OID field is empty."},
        {snmp({}), ""},
        {snmp({{"snmp_oid", " .1.3.6.1.2.1.1.1.0 "}}), ""},
        {snmp({{"snmp_oid", "   "}}), "snmp_oid: SNMP OID field is empty."},
        {snmp({{"port", "0"}}), "port: SNMP Port is invalid integer, zero or empty."},
        {snmp({{"timeout", "-5"}}), ""},  // as every type: 0 or less means 5000
        {snmp({{"timeout", "abc"}}), "timeout: SNMP Timeout is invalid integer, zero or empty."},
        {snmp({{"snmp_oid", "sysDescr.0"}}), "snmp_oid: SNMP OID must be numeric and dotted, e.g. 1.3.6.1.2.1.1.3.0."},
        {snmp({{"snmp_oid", "1.3..6"}}), "snmp_oid: SNMP OID must be numeric and dotted, e.g. 1.3.6.1.2.1.1.3.0."},
        {snmp({{"snmp_oid", "1"}}), "snmp_oid: SNMP OID must be numeric and dotted, e.g. 1.3.6.1.2.1.1.3.0."},
        {snmp({{"snmp_oid", "1.3.4294967296"}}), "snmp_oid: SNMP OID must be numeric and dotted, e.g. 1.3.6.1.2.1.1.3.0."},
        {snmp({{"snmp_version", "2"}}), "snmp_version: SNMP Version must be 1, 2c or 3."},
        {snmp({{"snmp_version", "1"}, {"snmp_community", ""}}), "snmp_community: SNMP Community field is empty."},
        {v3({}), ""},
        {v3({{"snmp_user", ""}}), "snmp_user: SNMPv3 user name required."},
        {v3({{"snmp_auth_protocol", "SHA1"}}), "snmp_auth_protocol: Unknown SNMPv3 authentication protocol: SHA1."},
        {v3({{"snmp_priv_protocol", "3DES"}}), "snmp_priv_protocol: Unknown SNMPv3 privacy protocol: 3DES."},
        {v3({{"snmp_auth_protocol", ""}}), "snmp_auth_protocol: SNMPv3 privacy needs an authentication protocol."},
        {v3({{"snmp_auth_protocol", ""}, {"snmp_priv_protocol", ""}}), ""},  // noAuthNoPriv
        {v3({{"snmp_auth_password", "short"}}),
         "snmp_auth_password: SNMPv3 authentication password must be at least 8 characters."},
        {v3({{"snmp_priv_password", ""}}), "snmp_priv_password: SNMPv3 privacy password must be at least 8 characters."},
        {v3({{"snmp_priv_protocol", ""}, {"snmp_priv_password", ""}}), ""},  // authNoPriv
        {snmp({{"snmp_operator", "=="}}),
         "snmp_operator: SNMP Operator must be empty or one of =, !=, <, <=, >, >=, contains."},
        {snmp({{"snmp_operator", ">"}, {"snmp_value", "90"}}), ""},
        {snmp({{"snmp_operator", ">"}, {"snmp_value", ""}}), "snmp_value: SNMP Value must be a number for the operator >."},
        {snmp({{"snmp_operator", "<="}, {"snmp_value", "ninety"}}),
         "snmp_value: SNMP Value must be a number for the operator <=."},
        {snmp({{"snmp_operator", ">="}, {"snmp_value", "1e5000"}}),
         "snmp_value: SNMP Value must be a number for the operator >=."},
        {snmp({{"snmp_operator", "="}, {"snmp_value", "up"}}), ""},
        {snmp({{"snmp_operator", "contains"}, {"snmp_value", ""}}), "snmp_value: SNMP Value field is empty."},
    };
    for (const Case& c : cases) {
        // The OID and the version are printed to identify a failing case.
        EXPECT_EQ(Problem(c.row), c.problem) << c.row.Get("snmp_oid") << " " << c.row.Get("snmp_version");
    }
    // The base rows above rely on these defaults; the timeout starts at 5000.
    const ServiceRow fresh = NewServiceRow("SNMP");
    EXPECT_EQ(fresh.Get("port"), "161");
    EXPECT_EQ(fresh.Get("timeout"), "5000");
    EXPECT_EQ(fresh.Get("snmp_version"), "2c");
    EXPECT_EQ(fresh.Get("snmp_community"), "public");
}
