/*
 * Tests the parser of a comma-separated list of database servers. Each entry is host or host:port,
 * an IPv6 address with a port is written in brackets, and an entry without a port takes the
 * default passed in. Labels joins the parsed hosts' labels with commas, so a whole list is
 * compared as one string.
 */
#include "store/DatabaseHosts.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

std::string Labels(const std::vector<DatabaseHost>& hosts) {
    std::string out;
    for (const DatabaseHost& h : hosts) {
        // A comma goes between labels only, never before the first.
        out += (out.empty() ? "" : ",") + h.Label();
    }
    return out;
}

// Blanks around entries and empty entries are skipped and the order is kept. An unbracketed IPv6
// address is taken whole as the host and bracketed in its label.
TEST(DatabaseHosts, ListsInOrderWithDefaultPorts) {
    const struct {
        const char* text;
        const char* labels;
    } cases[] = {
        {"localhost", "localhost:3306"},
        {"db1:3307", "db1:3307"},
        {"db1, db2:3310 ,db3", "db1:3306,db2:3310,db3:3306"},
        {"127.0.0.1:20001,127.0.0.1:20002,127.0.0.1:20003", "127.0.0.1:20001,127.0.0.1:20002,127.0.0.1:20003"},
        {"::1", "[::1]:3306"},
        {"[::1]:3307,[fe80::1]", "[::1]:3307,[fe80::1]:3306"},
        {"db1,,db2,", "db1:3306,db2:3306"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto hosts = ParseDatabaseHosts(c.text, 3306, error);
        ASSERT_TRUE(hosts) << c.text << ": " << error;
        EXPECT_EQ(Labels(*hosts), c.labels) << c.text;
    }
}

// Each failure returns nothing and sets error to a text that quotes the bad entry. A port must be
// digits from 1 to 65535, and a list with no entry left after blanks and commas is refused as a
// whole.
TEST(DatabaseHosts, BadEntriesAreRefusedWithTheirReason) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"db1:0", "the port of \"db1:0\" is not a port number (1 to 65535)"},
        {"db1:65536", "the port of \"db1:65536\" is not a port number (1 to 65535)"},
        {"db1:33o6", "the port of \"db1:33o6\" is not a port number (1 to 65535)"},
        {"db1:", "the port of \"db1:\" is not a port number (1 to 65535)"},
        {"[::1:3306", "\"[::1:3306\" has no closing bracket"},
        {"[::1]3306", "\"[::1]3306\" is not host[:port]"},
        {":3306", "\":3306\" names no server"},
        {" , ", "no database server is named"},
        {"", "no database server is named"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseDatabaseHosts(c.text, 3306, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

} // namespace
} // namespace velmora
