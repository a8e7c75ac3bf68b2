// Language files in a temporary directory: which file is used, the captions and items rules, the
// 64-character cut, the two encodings, and the template the form writes.
#include "settings/lngfile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/wavfixture.h"

namespace sonavix {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the bytes as given, so CR LF and single Windows-1252 bytes reach the file
// unchanged. An existing file is emptied first, which the encoding test needs when it writes
// de.lng a second time.
void writefile(const fs::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

// A language file from lines, ended by CR LF.
std::string lng(std::initializer_list<std::string> lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// Splits only at the pair CR LF, so a lone LF stays inside its line and "a\r\n\r\n" gives "a" and
// "". Text after the last pair fails the expectation and is left out of the result; an empty text
// gives no lines.
std::vector<std::string> crlflines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// The framework builds a new fixture for each test, so a test starts with an empty directory and a
// form that still holds its design texts.
class Lngfile : public ::testing::Test {
 protected:
  test::tempdir dir;
  toptions form;
};

TEST_F(Lngfile, CaptionEntriesChangeOnlyComponentsWithTheCaptionBit) {
  writefile(dir.path() / "english.lng",
            lng({"Sonavix language file", "5=before any section", "captions",
                 "1000=Filter settings",  // the form itself
                 "46=slider",             // hpfreq: no caption bit
                 "44=Version 9",          // Label44: tag -1
                 "129=dyn. filtering",    // key ends at the space: still 129
                 "5 high-pass",           // a space but no '=': the whole line
                 "+45=on",                // hpein, with a sign
                 "-1=minus", std::to_string(ntablecomponents) + "=beyond",  // no such component
                 "x=no number",                                             // 0: no caption bit
                 "189=Spectral filters",         // TabSheet5, our own first page
                 "118=" + std::string(70, 'n'),  // GroupBox1, cut to 64 characters
                 "otherstrings", "6=ignored", "captions", "6=low-pass",
                 "124=" + std::string(63, 'a') + "äö"}));  // 64 characters, not bytes
  ASSERT_TRUE(loadlanguage(form, dir.path()));
  const toptions design;
  EXPECT_EQ(form.formcaption(), "Filter settings");
  EXPECT_EQ(form.caption(ctl::hpfreq), "");
  EXPECT_EQ(form.caption(ctl::Label44), "Version 0.7a");
  EXPECT_EQ(form.caption(ctl::CheckBox3), "dyn. filtering");
  EXPECT_EQ(form.caption(ctl::Label1), "5 high-pass");
  EXPECT_EQ(form.caption(ctl::hpein), "on");
  EXPECT_EQ(form.caption(ctl::GroupBox1), std::string(64, 'n'));
  EXPECT_EQ(form.caption(ctl::Label2), "low-pass");
  EXPECT_EQ(form.caption(ctl::rauschein), std::string(63, 'a') + "ä");
  EXPECT_EQ(form.caption(ctl::TabSheet5), "Spectral filters");
  // Nothing else moved, of the form's controls or ours.
  for (int i = 0; i < ntablecomponents; ++i) {
    const ctl c = static_cast<ctl>(i);
    if (c == ctl::CheckBox3 || c == ctl::Label1 || c == ctl::hpein || c == ctl::GroupBox1 ||
        c == ctl::Label2 || c == ctl::rauschein || c == ctl::TabSheet5)
      continue;
    EXPECT_EQ(form.caption(c), design.caption(c)) << allcomponents()[i].name;
  }
}

// The number of items a component holds, not the look of the lines, decides how many lines follow
// its entry. After "160=" the line "captions" is therefore the first of two lines consumed and
// opens no section. Only the later "captions", after the five lines of "117=", is a heading again.
TEST_F(Lngfile, ItemEntriesConsumeExactlyTheComponentsItems) {
  // This must come before the load, because these two items fix the number of lines that "160="
  // takes from the file.
  form.setitems(ctl::ComboBox1, {"dev0", "dev1"});  // a combo box without the item bit
  writefile(dir.path() / "x.lng",
            lng({"Sonavix language file",
                 "items",
                 "152=TRadioGroup",
                 "Peak",
                 "RMS",
                 "Dynamics",
                 "5=Highpass",  // after exactly three lines: an entry again, but not in captions
                 "56=TRadioGroup",
                 "Butterworth",
                 "Chebyshev",  // no item bit, still translated
                 "160=TComboBox",
                 "captions",
                 "7=eaten",        // two lines read, nothing replaced
                 "154=TComboBox",  // Combotaste: no items, no lines
                 "46=TTrackBar",   // no list: no lines follow
                 "117=",
                 "off",
                 "",
                 "60 cycles",
                 "fixed",
                 "free",
                 "captions",
                 "6=Lowpass"}));
  ASSERT_TRUE(loadlanguage(form, dir.path()));
  using v = std::vector<std::string>;
  EXPECT_EQ(form.items(ctl::Radiolevel), (v{"Peak", "RMS", "Dynamics"}));
  EXPECT_EQ(form.items(ctl::filtercharackt), (v{"Butterworth", "Chebyshev"}));
  EXPECT_EQ(form.items(ctl::ComboBox1), (v{"dev0", "dev1"}));
  // The second of the five lines is empty and still counts as an item, so an empty line does not
  // end a list.
  EXPECT_EQ(form.items(ctl::RadioGroup1), (v{"off", "", "60 cycles", "fixed", "free"}));
  EXPECT_EQ(form.caption(ctl::Label1), "Hochpaß");
  EXPECT_EQ(form.caption(ctl::Label3), "Bandfilter1");
  // This caption arrives only if the line counts of the earlier entries were right; one line too
  // many would have swallowed the "captions" heading before it.
  EXPECT_EQ(form.caption(ctl::Label2), "Lowpass");
  EXPECT_EQ(form.value(ctl::Radiolevel), 0);  // the selection stays
}

TEST_F(Lngfile, FilesMadeElsewhereInWindows1252StillRead) {
  // "Tiefpaß", "Verstärkung €" in Windows-1252, a bare LF line end among CR LF.
  writefile(dir.path() / "de.lng",
            "Sonavix language file\r\ncaptions\r\n6=Tiefpa\xDF\n"
            "124=Verst\xE4rkung \x80\r\n");
  ASSERT_TRUE(loadlanguage(form, dir.path()));
  EXPECT_EQ(form.caption(ctl::Label2), "Tiefpaß");
  EXPECT_EQ(form.caption(ctl::rauschein), "Verstärkung €");

  // The byte order mark must be dropped, or the first line would not match the header. The check
  // mark has no place in Windows-1252, so it can only come through when the file is read as UTF-8.
  writefile(dir.path() / "de.lng",
            "\xEF\xBB\xBFSonavix language file\r\ncaptions\r\n6=Tiefpaß ✓\r\n");
  ASSERT_TRUE(loadlanguage(form, dir.path()));
  EXPECT_EQ(form.caption(ctl::Label2), "Tiefpaß ✓");
}

TEST_F(Lngfile, TheFirstLngFileByNameDecidesAlone) {
  EXPECT_EQ(findlangfile(dir.path()), fs::path());
  const std::string good = lng({"Sonavix language file", "captions", "6=first"});
  writefile(dir.path() / "b.lng", good);
  // The valid b.lng is already there, but the search does not go on to it once a.lng has failed
  // the header check.
  writefile(dir.path() / "a.lng", "Some other file\r\ncaptions\r\n6=wrong\r\n");
  EXPECT_EQ(findlangfile(dir.path()), fs::path());  // a.lng comes first and has the wrong header
  EXPECT_FALSE(loadlanguage(form, dir.path()));
  EXPECT_EQ(form.caption(ctl::Label2), "Tiefpaß");

  // The extension matches in capitals too. The order is by character code, 'B' being 0x42 and 'a'
  // 0x61. The step relies on a file system that keeps B.LNG and b.lng apart.
  writefile(dir.path() / "B.LNG", lng({"Sonavix language file", "captions", "6=upper"}));
  EXPECT_EQ(findlangfile(dir.path()), dir.path() / "B.LNG");  // 'B' sorts before 'a'
  ASSERT_TRUE(loadlanguage(form, dir.path()));
  EXPECT_EQ(form.caption(ctl::Label2), "upper");

  // The template never counts as a language file.
  test::tempdir other;
  // An empty result means that the template was written; a failure gives a text, as the missing
  // directory in the last test shows.
  ASSERT_EQ(writelangtemplate(form, other.path()), "");
  EXPECT_TRUE(fs::exists(other.path() / "first.~lng~"));
  EXPECT_EQ(findlangfile(other.path()), fs::path());
}

TEST_F(Lngfile, TemplateListsEveryTranslatableText) {
  ASSERT_EQ(writelangtemplate(form, dir.path()), "");
  const std::string text = test::readtext(dir.path() / "first.~lng~");
  const std::vector<std::string> lines = crlflines(text);
  ASSERT_GT(lines.size(), 8u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 7),
            (std::vector<std::string>{"Sonavix language file", "version=0.7a", "language=first", "",
                                      "captions", "", "1000=Filtereinstellungen"}));
  // 78 of the form's components (the 74 of the original form's tags, and four German texts it left
  // untranslatable: label49, StaticText1, CheckBox15 and the click filter's CheckBox7), then 29 of
  // our own controls (numbers from 189 on).
  std::size_t i = 7;
  int captions = 0, owncaptions = 0;
  for (; i < lines.size() && !lines[i].empty(); ++i)
    ++(std::stoi(lines[i]) < ncomponents ? captions : owncaptions);
  EXPECT_EQ(captions, 78);
  EXPECT_EQ(owncaptions, 29);
  EXPECT_EQ(lines[7], "1=IIR Filter");
  EXPECT_EQ(lines[8], "5=Hochpaß");
  EXPECT_NE(text.find("150=Hell\r\n"), std::string::npos);
  EXPECT_NE(text.find("\xC3\x9F"), std::string::npos);  // ß in UTF-8
  ASSERT_LT(i + 3, lines.size());
  EXPECT_EQ(lines[i + 1], "");
  EXPECT_EQ(lines[i + 2], "items");
  EXPECT_EQ(lines[i + 3], "");
  // The item blocks: an empty line, "n=TRadioGroup", the items.
  std::vector<std::pair<std::string, std::size_t>> blocks;
  for (std::size_t k = i + 4; k < lines.size(); ++k) {
    if (lines[k].empty() && k + 1 < lines.size()) {
      blocks.emplace_back(lines[k + 1], 0);
      ++k;
    } else if (!blocks.empty()) {
      ++blocks.back().second;
    }
  }
  EXPECT_EQ(blocks, (std::vector<std::pair<std::string, std::size_t>>{{"117=TRadioGroup", 5},
                                                                      {"148=TRadioGroup", 4},
                                                                      {"149=TRadioGroup", 4},
                                                                      {"152=TRadioGroup", 3},
                                                                      {"197=TRadioGroup", 2},
                                                                      {"203=TRadioGroup", 4},
                                                                      {"222=TRadioGroup", 3},
                                                                      {"227=TRadioGroup", 2},
                                                                      {"228=TRadioGroup", 5}}));
  EXPECT_NE(text.find("149=TRadioGroup\r\nLCDgrün\r\nLCDblau\r\nLCDrot\r\nDeine\r\n"),
            std::string::npos);
}

TEST_F(Lngfile, TemplateRepeatsATranslationAndReadsBackAsIs) {
  // "148=" has no class name behind the sign and still takes four lines. The template writes the
  // entry with the class name added.
  writefile(dir.path() / "en.lng",
            lng({"Sonavix language file", "captions", "1000=Settings", "45=active", "items",
                 "148=", "None", "Medium", "High", "Peaks"}));
  ASSERT_TRUE(loadlanguage(form, dir.path()));
  ASSERT_EQ(writelangtemplate(form, dir.path()), "");
  const std::string text = test::readtext(dir.path() / "first.~lng~");
  EXPECT_NE(text.find("1000=Settings\r\n"), std::string::npos);
  EXPECT_NE(text.find("45=active\r\n"), std::string::npos);
  EXPECT_NE(text.find("148=TRadioGroup\r\nNone\r\nMedium\r\nHigh\r\nPeaks\r\n"), std::string::npos);

  // The template read back as a language file by a fresh form gives the same texts.
  toptions fresh;
  // The file is named directly because the search in a directory passes over the template's
  // extension.
  ASSERT_TRUE(loadlanguagefile(fresh, dir.path() / "first.~lng~"));
  // Components missing from the template agree as well, since both forms then still hold the
  // design texts.
  for (int n = 0; n < ncomponents; ++n) {
    EXPECT_EQ(fresh.caption(static_cast<ctl>(n)), form.caption(static_cast<ctl>(n))) << n;
    EXPECT_EQ(fresh.items(static_cast<ctl>(n)), form.items(static_cast<ctl>(n))) << n;
  }
  EXPECT_EQ(fresh.formcaption(), "Settings");

  EXPECT_NE(writelangtemplate(form, dir.path() / "missing"), "");
}

// A language file that cannot be used leaves the form's captions, says why, and is never touched;
// one past 1 MB is not read at all.
TEST_F(Lngfile, AFileThatCannotBeUsedIsSaidAndLeftAlone) {
  const std::string header = "Sonavix language file\r\ncaptions\r\n6=low-pass\r\n";
  std::string big = header;
  big.resize((1 << 20) + 1, '#');
  std::string noise(5000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>(i * 7919 % 251);
  const struct {
    const char* what;
    std::string content;  // empty: a directory
    const char* says;
  } cases[] = {
      {"larger than 1 MB", big, "is larger than 1 MB and is not read"},
      {"random bytes", noise, "does not begin with \"Sonavix language file\" and is not used"},
      {"a directory", "", "cannot be read: is a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::tempdir d;
    const fs::path file = d.path() / "english.lng";
    if (c.content.empty())
      fs::create_directory(file);
    else
      writefile(file, c.content);
    toptions f;
    std::string problem;
    EXPECT_FALSE(loadlanguage(f, d.path(), &problem));
    EXPECT_NE(problem.find("the language file '" + file.string() + "' " + c.says),
              std::string::npos)
        << problem;
    EXPECT_EQ(f.caption(ctl::Label2), "Tiefpaß");
    if (!c.content.empty()) {
      EXPECT_EQ(test::readtext(file.string()), c.content);
    }
  }
  // Mode 000 for the user.
  writefile(dir.path() / "english.lng", header);
  ::chmod((dir.path() / "english.lng").c_str(), 0);
  EXPECT_EQ(test::asuser(dir.path(),
                         [&] {
                           toptions f;
                           std::string problem;
                           return !loadlanguage(f, dir.path(), &problem) &&
                                          problem.find("cannot be read: permission denied") !=
                                              std::string::npos
                                      ? 0
                                      : 1;
                         }),
            0);
  // And a good one says nothing.
  ::chmod((dir.path() / "english.lng").c_str(), 0644);
  std::string problem;
  EXPECT_TRUE(loadlanguage(form, dir.path(), &problem));
  EXPECT_EQ(problem, "");
  EXPECT_EQ(form.caption(ctl::Label2), "low-pass");
}

TEST(Encoding, Windows1252RoundTripsAndUnknownCharactersBecomeQuestionMarks) {
  std::string all;
  // All byte values take part, zero included. A length of 256 shows that each byte becomes one
  // character, and the way back shows that no two bytes share one.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = cp1252toutf8(all);
  EXPECT_TRUE(validutf8(utf8));
  EXPECT_EQ(utf8length(utf8), 256u);
  EXPECT_EQ(utf8tocp1252(utf8), all);

  struct pair {
    const char* utf8;
    const char* cp1252;
  };
  // A valid character without a counterpart gives one question mark whatever its length, so the
  // four bytes of the emoji give "?". The broken sequence E2 82 gives one for each byte. The
  // literal with \xFF is split because a following b would be read as another hex digit.
  for (const pair& p : {pair{"€", "\x80"}, pair{"‚ƒ„…", "\x82\x83\x84\x85"}, pair{"Ÿ", "\x9F"},
                        pair{"ü", "\xFC"}, pair{"ÿ", "\xFF"}, pair{"日本", "??"},
                        pair{"a\xFF"
                             "b",
                             "a?b"},
                        pair{"\xE2\x82", "??"}, pair{"😀", "?"}})
    EXPECT_EQ(utf8tocp1252(p.utf8), p.cp1252) << p.utf8;

  // In order: an overlong form, a surrogate, a sequence cut short, a value above U+10FFFF and a
  // lone continuation byte. The last good string below is U+10FFFF itself, the highest value
  // allowed.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xE2\x82", "\xF4\x90\x80\x80", "\x80"})
    EXPECT_FALSE(validutf8(bad)) << bad;
  for (const char* good : {"", "abc", "ß€😀", "\xF4\x8F\xBF\xBF"}) EXPECT_TRUE(validutf8(good));
  // The count is in characters: two of them are four bytes here. A count beyond the end returns
  // the whole text.
  EXPECT_EQ(utf8prefix("ääää", 2), "ää");
  EXPECT_EQ(utf8prefix("ab", 5), "ab");
}

// The language files shipped with the program: the German one is the template of the design texts,
// the English one has an entry for every text of the template (captions and item lists alike), and
// each says something other than the German, unless the text is a name or a number.
TEST_F(Lngfile, TheShippedFilesTranslateEveryTextOfTheTemplate) {
  const fs::path shipped = fs::path(SONAVIX_SOURCE_DIR) / "data/lang";
  ASSERT_EQ(writelangtemplate(form, dir.path()), "");
  std::vector<std::string> design = crlflines(test::readtext(dir.path() / "first.~lng~"));
  std::vector<std::string> german = crlflines(test::readtext(shipped / "deutsch.lng"));
  ASSERT_EQ(german.size(), design.size());
  EXPECT_EQ(german[2], "language=deutsch");
  german[2] = design[2];
  EXPECT_EQ(german, design);

  std::vector<std::string> english = crlflines(test::readtext(shipped / "english.lng"));
  // Beyond the template: the items of the high-pass and low-pass type, a radio group that a
  // language file translates though the template leaves it out.
  const auto type = std::find(english.begin(), english.end(), "56=TRadioGroup");
  ASSERT_NE(type, english.end());
  EXPECT_EQ(std::vector<std::string>(type - 1, type + 3),
            (std::vector<std::string>{"", "56=TRadioGroup", "Butterworth", "Chebyshev 3 dB"}));
  english.erase(type - 1, type + 3);
  ASSERT_EQ(english.size(), design.size());
  EXPECT_EQ(english[2], "language=english");
  const std::set<std::string> same{"50 Hz", "60 Hz", "Butterworth"};
  for (std::size_t k = 3; k < design.size(); ++k) {
    const std::string& d = design[k];
    const std::string& e = english[k];
    const std::size_t eq = d.find('=');
    if (eq == std::string::npos || d.ends_with("=TRadioGroup")) {
      if (d.empty() || d == "captions" || d == "items" || d.ends_with("=TRadioGroup") ||
          same.contains(d)) {
        EXPECT_EQ(e, d) << "line " << k + 1;
      } else {
        EXPECT_NE(e, d) << "line " << k + 1 << ": an item left in German";
        EXPECT_FALSE(e.empty()) << "line " << k + 1;
      }
      continue;
    }
    // A caption: the same number, another text.
    EXPECT_EQ(e.substr(0, e.find('=') + 1), d.substr(0, eq + 1)) << "line " << k + 1;
    if (d.substr(eq + 1) != "IIR Filter" && d.substr(eq + 1) != "FIR Filter" &&
        d.substr(eq + 1) != "Live") {
      EXPECT_NE(e.substr(e.find('=') + 1), d.substr(eq + 1)) << "line " << k + 1 << ": " << d;
    }
  }
  // And they load: the English file changes the form's texts as its lines say.
  ASSERT_TRUE(loadlanguagefile(form, shipped / "english.lng"));
  EXPECT_EQ(form.formcaption(), "Filter settings");
  EXPECT_EQ(form.caption(ctl::Label1), "High-pass");
  EXPECT_EQ(form.items(ctl::RadioGroup1).front(), "Off");
  EXPECT_EQ(form.items(ctl::filtercharackt).back(), "Chebyshev 3 dB");
  EXPECT_EQ(form.caption(ctl::GroupBox12), "Whistle remover");
  EXPECT_EQ(form.items(ctl::humcancelmode)[2], "Automatic");
}

}  // namespace
}  // namespace sonavix
