#include "foundation/IniFile.h"

#include <gtest/gtest.h>

using velmora::IniFile;

TEST(IniFile, ReplacesCapitalisedKeyInPlaceAndKeepsOtherLines) {
    IniFile f = IniFile::FromText("; my comment\r\n[SYSTEM]\r\nRUNASWINSERVICE=1\r\ngarbage line\r\n"
                                  "OtherProgramKey=x\r\n");
    EXPECT_TRUE(f.ReadBool("System", "RunAsWinService", false));
    f.WriteBool("System", "runAsWinService", false);
    EXPECT_EQ(f.Text(), "; my comment\r\n[SYSTEM]\r\nRUNASWINSERVICE=0\r\ngarbage line\r\n"
                        "OtherProgramKey=x\r\n");
}

TEST(IniFile, StrayCarriageReturnsAtAValuesEndAreNotPartOfIt) {
    // A CR between blanks at the end once stayed in the value ("db\r") and was lost only
    // after a save (found by the settings fuzz target).
    for (const char* text : {"[Database]\r\nHost= db\r \r\n", "[Database]\nHost=db \r\t\r\n",
                             "[Database]\r\nHost=db\r"}) {
        IniFile f = IniFile::FromText(text);
        EXPECT_EQ(f.ReadString("Database", "Host", ""), "db") << text;
        f.Write("Database", "Host", f.ReadString("Database", "Host", ""));
        EXPECT_EQ(IniFile::FromText(f.Text()).ReadString("Database", "Host", ""), "db") << text;
    }
}
