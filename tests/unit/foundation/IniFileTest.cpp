/*
 * Checks IniFile, which is built from text with FromText, read with Read, ReadBool and ReadString,
 * changed with Write or WriteBool and turned back into text with Text. Section and key lookup
 * ignores case, a write rewrites the matching line in place while comments and unparsable lines
 * stay, and a refused write leaves the text unchanged byte for byte.
 */
#include "foundation/IniFile.h"

#include <gtest/gtest.h>

using velmora::IniFile;

TEST(IniFile, ReplacesCapitalisedKeyInPlaceAndKeepsOtherLines) {
    IniFile f = IniFile::FromText("; my comment\r\n[SYSTEM]\r\nRUNASWINSERVICE=1\r\ngarbage line\r\n"
                                  "OtherProgramKey=x\r\n");
    EXPECT_TRUE(f.ReadBool("System", "RunAsWinService", false));
    // The key was stored in capitals and is written here in mixed case, so the existing line
    // becomes "=0" instead of a second key being added.
    f.WriteBool("System", "runAsWinService", false);
    EXPECT_EQ(f.Text(), "; my comment\r\n[SYSTEM]\r\nRUNASWINSERVICE=0\r\ngarbage line\r\n"
                        "OtherProgramKey=x\r\n");
}

TEST(IniFile, LineBreaksAndKeyBreakersAreRefusedNeverANewKey) {
    const std::string before = "[Database]\r\nDBPassword=old\r\n";
    struct Case {
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"Database", "DBPassword", "secret\r\nHost=evil.example"},
        {"Database", "DBPassword", "secret\nHost=evil.example"},
        {"Database", "DBPassword", "secret\rHost=evil.example"},
        {"Database", "DBPassword", std::string("sec\0ret", 7)},
        {"Database", "DB=Password", "x"},
        {"Data]base", "DBPassword", "x"},
        {"Database\n[System]", "DBPassword", "x"},
    };
    // Each case starts from a fresh file; a CR, LF or NUL in the value, '=' in the key, or ']' or
    // a line break in the section must fail the write, leave the text as it was and create no Host
    // key.
    for (const Case& c : cases) {
        IniFile f = IniFile::FromText(before);
        EXPECT_FALSE(f.Write(c.section, c.key, c.value)) << c.key << " " << c.value;
        EXPECT_EQ(f.Text(), before) << c.value;
        EXPECT_FALSE(f.Read("Database", "Host").has_value());
    }
    // Ordinary values, blanks, quotes, '=' and backslashes included, are written as they are.
    IniFile f = IniFile::FromText(before);
    EXPECT_TRUE(f.Write("Database", "DBPassword", "a=b \"c\" \\d"));
    EXPECT_EQ(f.Read("Database", "DBPassword"), "a=b \"c\" \\d");
}

TEST(IniFile, StrayCarriageReturnsAtAValuesEndAreNotPartOfIt) {
    // A CR between blanks at the end once stayed in the value ("db\r") and was lost only
    // after a save (found by the settings fuzz target).
    for (const char* text : {"[Database]\r\nHost= db\r \r\n", "[Database]\nHost=db \r\t\r\n",
                             "[Database]\r\nHost=db\r"}) {
        IniFile f = IniFile::FromText(text);
        EXPECT_EQ(f.ReadString("Database", "Host", ""), "db") << text;
        // Writing the read value back and parsing the saved text again shows the trimmed "db"
        // survives a save, not only the first read.
        f.Write("Database", "Host", f.ReadString("Database", "Host", ""));
        EXPECT_EQ(IniFile::FromText(f.Text()).ReadString("Database", "Host", ""), "db") << text;
    }
}
