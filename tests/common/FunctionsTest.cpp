/*
 * Checks the free helper functions case by case: directory probing, font-style names, logical
 * string ordering, image-type filtering, splitting, the hexadecimal descrambler, Spawn's error
 * path and the version's display form. Each test builds its inputs inline and compares them with
 * literal results. The Spawn test queues AnswerNextPrompt before each call, because Spawn shows a
 * modal message box and its loop would otherwise never return.
 */
#include "PromptTestSupport.h"
#include "Types.Common.h"
#include "Vantrel.Functions.h"

#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

TEST(Functions, SilentDirectoryExists) {
    QTemporaryDir dir;
    EXPECT_TRUE(SilentDirectoryExists(dir.path()));
    // A path of blanks counts as no directory, the same as an empty one.
    EXPECT_FALSE(SilentDirectoryExists("   "));
    EXPECT_FALSE(SilentDirectoryExists(""));
    EXPECT_FALSE(SilentDirectoryExists(dir.filePath("missing")));
}

TEST(Functions, FontStylesToString) {
    // The bits map 1 to Bold, 2 to Italic, 4 to Underline and 8 to StrikeOut, joined by the
    // separator in bit order, so 1|4|8 = 13 gives three names and 0 gives an empty string with no
    // separator.
    EXPECT_EQ(FontStylesToString(1 | 4 | 8, '+'), "Bold+Underline+StrikeOut");
    EXPECT_EQ(FontStylesToString(3, '+'), "Bold+Italic");
    EXPECT_EQ(FontStylesToString(0, '+'), "");
}

TEST(Functions, LogicalOrderSortsNumbersByValueAndIgnoresCase) {
    QStringList list = {"Item 10", "item 9", "Item 1"};
    std::vector<int> index = {0, 1, 2};
    // The comparators take indices into the list rather than strings, so the test sorts an index
    // vector and reads the list through it; numbers compare by value, so "9" comes before "10"
    // although '1' < '9' as text.
    std::sort(index.begin(), index.end(), [&](int a, int b) { return StringListCompareLogicalAsc(list, a, b) < 0; });
    EXPECT_EQ((QStringList{list[index[0]], list[index[1]], list[index[2]]}), (QStringList{"Item 1", "item 9", "Item 10"}));
    std::sort(index.begin(), index.end(), [&](int a, int b) { return StringListCompareLogicalDesc(list, a, b) < 0; });
    EXPECT_EQ((QStringList{list[index[0]], list[index[1]], list[index[2]]}), (QStringList{"Item 10", "item 9", "Item 1"}));
    // Strings that differ only in case compare as equal, giving 0.
    EXPECT_EQ(StringListCompareLogicalAsc(QStringList{"abc", "ABC"}, 0, 1), 0);
}

TEST(Functions, SupportedImageTypes) {
    const struct {
        const char* name;
        bool ok;
    } rows[] = {{"PHOTO.JPG", true}, {"a.jpeg", true}, {"x.Png", true}, {"y.bmp", true}, {"z.gif", true},
                {"m.emf", true},     {"w.WMF", true},  {"photo.tif", false}, {"noext", false}, {"dir.jpg/file", false}};
    // Only the extension decides, in any case; "tif" is not accepted, a name with no dot fails,
    // and "dir.jpg/file" fails because its last part has no extension.
    for (const auto& r : rows)
        EXPECT_EQ(IsSupportedImageFileType(r.name), r.ok) << r.name;
}

TEST(Functions, SplitKeepsEmptyPieces) {
    QStringList pieces{"old"};
    // Split replaces what the list held ("old" is gone) and keeps the empty piece between two
    // adjacent dots.
    Split('.', "2.1..5", pieces);
    EXPECT_EQ(pieces, (QStringList{"2", "1", "", "5"}));
    // Text without the separator gives a single piece holding all of it.
    Split('.', "a b", pieces);
    EXPECT_EQ(pieces, (QStringList{"a b"}));
}

namespace {
// The inverse of the descrambler, with the same keys: four hexadecimal digits per character.
QString Scramble(const QString& text, const QByteArray& key1, const QByteArray& key2) {
    QString out;
    for (int k = 0; k < text.length(); ++k) {
        // Only the low byte of each character is encoded, so the round trip holds only for
        // characters below 256.
        const int c = text[k].unicode() & 0xFF;
        // The high half of the byte is XORed with a key1 byte and the low half with a key2 byte,
        // each key repeating every 50 characters; each result prints as two uppercase hex digits.
        const int b1 = ((c >> 4) ^ static_cast<unsigned char>(key1[k % 50])) & 0xFF;
        const int b2 = ((c & 0x0F) ^ static_cast<unsigned char>(key2[k % 50])) & 0xFF;
        out += QString::asprintf("%02X%02X", b1, b2);
    }
    return out;
}
} // namespace

TEST(Functions, SimpleDecryptStringUndoesTheScrambler) {
    const QByteArray key1 = "Q7#kd9!xLm2@Zp0vR5^tB8&wC1*eF4(gH6)jK3_nM9+sT2=uYq";
    const QByteArray key2 = "z8Xc7Vb6Nm5Aq4Ws3Ed2Rf1Tg0Yh9Uj8Ik7Ol6Pz5Xc4Vb3NmQ";
    // Scramble indexes both keys modulo 50, so each must be exactly 50 bytes; the secret is longer
    // than 50 characters, so the keys wrap.
    ASSERT_EQ(key1.size(), 50);
    ASSERT_EQ(key2.size(), 50);
    const QString secret = "anonymous@ftp.example.test / pass-Word_42, long enough to wrap the 50-char keys";
    const QString scrambled = Scramble(secret, key1, key2);
    EXPECT_EQ(scrambled.length(), 4 * secret.length());
    EXPECT_EQ(SimpleDecryptString(scrambled, key1, key2), secret);
    // A group cut short by the end of the text counts as the byte 0.
    const QString cut = scrambled.left(6);
    // The first six digits hold one full group and the first half of the second, so two characters
    // still come back; the missing half of the second group reads as 0, so its low part is 0 XOR
    // key2[1].
    const QString two = SimpleDecryptString(cut, key1, key2);
    ASSERT_EQ(two.length(), 2);
    EXPECT_EQ(two[0], secret[0]);
    // Its high half still comes from the first byte of the group; the low half is the key alone.
    EXPECT_EQ(two[1].unicode(), (secret[1].unicode() & 0xF0) | static_cast<unsigned char>(key2[1]));
    // Empty input gives empty output.
    EXPECT_EQ(SimpleDecryptString("", key1, key2), "");
}

TEST(Functions, SpawnReportsAMissingFile) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.jpg");
    QString shown;
    // The callback records the box's text and OK is pressed, which lets Spawn return.
    AnswerNextPrompt("OK", [&](QMessageBox* box) { shown = box->text(); });
    // A missing file returns 2, and the message quotes the command as verb, space, file, space,
    // parameters; the parameters are empty here, which leaves the trailing space.
    EXPECT_EQ(Spawn("open", missing, "", 1), 2);
    EXPECT_EQ(shown, "Command issued:\nopen " + missing + " \n\nThe specified file was not found.");

    AnswerNextPrompt("OK");
    // A path whose folder does not exist returns 3 rather than 2; the box is answered but not
    // inspected.
    EXPECT_EQ(Spawn("open", dir.filePath("no/such/folder/file.png"), "", 1), 3);
    // A code with no text of its own falls back to "Unknown error: " followed by the number.
    EXPECT_EQ(SpawnErrorMessage(31), "There is no application associated with the given filename extension.");
    EXPECT_EQ(SpawnErrorMessage(99), "Unknown error: 99");
}

TEST(Version, DisplayForm) {
    const struct {
        int major, minor, maintenance, build;
        const char* text;
    } rows[] = {{2, 1, 0, 0, "2.1"}, {2, 1, 3, 0, "2.1.3"}, {2, 1, 0, 5, "2.1.0.5"}, {10, 0, 7, 12, "10.0.7.12"}};
    for (const auto& r : rows) {
        TVantrelVersion v;
        v.Major = r.major, v.Minor = r.minor, v.Maintenance = r.maintenance, v.Build = r.build;
        // Zero parts are dropped only from the end: a zero maintenance and a zero build give two
        // parts, while a nonzero build keeps the zero before it, as in 2.1.0.5.
        EXPECT_EQ(v.AsString(), r.text);
    }
}
