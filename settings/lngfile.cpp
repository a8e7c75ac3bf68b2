/*
 * Turns language files into captions and item lists on the settings form, and writes the form's
 * present texts out as a template. A load picks one file by name, reads it whole, brings its bytes
 * to UTF-8, splits them into lines and walks these once, the section last named deciding what an
 * entry changes. UTF-8 is read through one strict decoder, whose verdict on the whole file also
 * settles which encoding the file is in. Nothing is kept between calls: the form holds the result,
 * and texts that no entry names stay as they were.
 */
#include "settings/lngfile.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <limits>
#include <system_error>
#include <vector>

#include "settings/resultfile.h"

namespace sonavix {

namespace {

// Windows-1252's block 80..9F; the undefined bytes map to the control character of their number.
constexpr std::array<char32_t, 32> cp1252high{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Lies outside Unicode, so it cannot collide with a decoded character, and it is not in
// cp1252high, which is how utf8tocp1252 comes to write '?' for it.
constexpr char32_t malformed = 0xFFFFFFFF;

// Decodes the character at text[pos] and advances pos past it; a malformed sequence gives
// `malformed` and advances by one byte.
char32_t decode(std::string_view text, std::size_t& pos) {
  // The caller must ensure pos < text.size(), as the lead byte is read unchecked. Since pos moves
  // on by at least one byte on every path, loops over decode end on any input.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  if (lead < 0x80) {
    ++pos;
    return lead;
  }
  int extra = 0;
  char32_t c = 0;
  char32_t least = 0;
  // The lead byte gives the number of continuation bytes, its payload bits and the smallest value
  // that length may encode. C3 A9 starts with c = 3 and ends as (3 << 6) | 0x29 = 0xE9. C0 and C1
  // could only start overlong forms, and F5 upwards only values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3, c = lead & 0x07, least = 0x10000;
  } else {
    ++pos;
    return malformed;
  }
  if (pos + extra >= text.size()) {  // cut short by the end of the text
    ++pos;
    return malformed;
  }
  for (int k = 1; k <= extra; ++k) {
    const unsigned char b = byte(pos + k);
    // Only the lead byte is given up here, so a valid character behind it is not lost: C3 41 gives
    // malformed, then 'A'.
    if ((b & 0xC0) != 0x80) {
      ++pos;
      return malformed;
    }
    c = (c << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule these out: E0 80 80 has the right shape but yields 0, below
  // its least value 0x800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return malformed;
  }
  pos += extra + 1;
  return c;
}

// Takes c as a valid code point and does not check it. U+20AC takes the three-byte branch and
// becomes E2 82 AC.
void encode(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The file whole, at most settingslimit bytes; false (and why in `problem`) when it cannot be.
bool readwhole(const std::filesystem::path& file, std::string& out,
               std::string* problem = nullptr) {
  settingsread r = readsettingsfile(file.string(), settingslimit);
  if (r.status == settingsread::state::read) {
    out = std::move(r.bytes);
    return true;
  }
  // The caller that passes `problem` has just taken the name from a directory listing, so a state
  // other than too large or unreadable is worded as the file having disappeared since.
  if (problem != nullptr) {
    const std::string name = "the language file '" + file.string() + "'";
    if (r.status == settingsread::state::toolarge)
      *problem = name + " is larger than 1 MB and is not read";
    else if (r.status == settingsread::state::unreadable)
      *problem = name + " cannot be read: " + r.why;
    else
      *problem = name + " has gone";
  }
  return false;
}

constexpr std::string_view bom = "\xEF\xBB\xBF";

// The file's text as UTF-8: kept when it is valid UTF-8 (a byte-order mark dropped), otherwise
// taken as Windows-1252.
std::string astext(std::string bytes) {
  // The whole file is judged, so a single stray byte such as a lone E9 makes all of it
  // Windows-1252. That conversion has a character for every byte and cannot fail. The byte-order
  // mark must go, or the header would no longer stand at the start of the text.
  if (validutf8(bytes)) {
    if (std::string_view(bytes).starts_with(bom)) bytes.erase(0, bom.size());
    return bytes;
  }
  return cp1252toutf8(bytes);
}

// Empty lines are kept, because item lists are counted in lines; a line end at the very end of the
// text adds none. "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::string> splitlines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = end + 1;
  }
  return lines;
}

// The tag's hex digit must be exactly 1, not merely have that bit set: 0x1120 passes both tests,
// 0x300 fails captionbit. Negative tags are special values, not bit fields, and fail both.
bool captionbit(std::int32_t tag) { return tag >= 0 && (tag & 0xF00) == 0x100; }
bool itembit(std::int32_t tag) { return tag >= 0 && (tag & 0xF000) == 0x1000; }

// The number at the start of an entry's key: optional spaces, an optional sign, digits; what was
// read until the first character that cannot continue it counts (no digits: 0). Saturates far
// outside every component number.
long long keynumber(std::string_view key) {
  std::size_t i = 0;
  while (i < key.size() && key[i] == ' ') ++i;
  bool negative = false;
  if (i < key.size() && (key[i] == '+' || key[i] == '-')) negative = key[i++] == '-';
  long long n = 0;
  // Clamping after each digit keeps n * 10 + 9 well within long long, however many digits follow.
  for (; i < key.size() && key[i] >= '0' && key[i] <= '9'; ++i)
    n = std::min<long long>(n * 10 + (key[i] - '0'), std::numeric_limits<int>::max());
  return negative ? -n : n;
}

enum class section { none, captions, items, otherstrings };

// Applies entries in file order, so the later of two entries for one component wins. Lines before
// the first section name, such as the header and version, change nothing, and neither do those
// under "otherstrings".
void applylines(toptions& form, const std::vector<std::string>& lines) {
  section current = section::none;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line == "captions") {
      current = section::captions;
      continue;
    }
    if (line == "items") {
      current = section::items;
      continue;
    }
    if (line == "otherstrings") {
      current = section::otherstrings;
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::size_t equals = line.find('=');
    if (space == std::string::npos && equals == std::string::npos) continue;  // no entry line
    // A space anywhere in the line wins over '=', even one inside the value: "12=Hello World"
    // gives the key "12=Hello". keynumber stops at the '=', so the number is still 12.
    const std::string_view key =
        std::string_view(line).substr(0, space != std::string::npos ? space : equals);
    const long long n = keynumber(key);
    // The range is tested on the long long, before narrowing to ctl. Where no component has the
    // number, c is merely component 0, so its uses below must stay behind `exists`.
    const bool exists = n >= 0 && n < ntablecomponents;  // the form's components, then ours
    const ctl c = static_cast<ctl>(exists ? n : 0);

    if (current == section::captions) {
      const std::string value =
          utf8prefix(equals != std::string::npos ? std::string_view(line).substr(equals + 1) : line,
                     langvaluemax);
      // Tested ahead of `exists`, since the form's caption is no component and has no tag to
      // consult.
      if (n == formnumber) {
        form.setformcaption(value);
      } else if (exists && captionbit(allcomponents()[n].tag)) {
        form.setcaption(c, value);
      }
    } else if (current == section::items && exists) {
      const component& d = allcomponents()[n];
      if (d.klass != cls::TRadioGroup && d.klass != cls::TComboBox) continue;
      // Starting from the present items keeps the list's length, so item indices stay valid; when
      // the file ends early, the remaining items keep their old text.
      std::vector<std::string> items = form.items(c);
      const bool replace = d.klass == cls::TRadioGroup ? d.tag != -2 : itembit(d.tag);
      // The next lines are the items, read whether they replace anything or not.
      const std::size_t count = std::min(items.size(), lines.size() - 1 - i);
      if (replace) std::copy_n(lines.begin() + static_cast<long>(i + 1), count, items.begin());
      i += count;
      if (replace) form.setitems(c, std::move(items));
    }
  }
}

}  // namespace

bool validutf8(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();)
    if (decode(text, pos) == malformed) return false;
  return true;
}

std::string cp1252toutf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    // Outside 80..9F a Windows-1252 byte equals its code point. Byte 80 becomes U+20AC, three
    // bytes long, so the result may outgrow the reserved size.
    encode(b >= 0x80 && b < 0xA0 ? cp1252high[b - 0x80] : char32_t{b}, out);
  }
  return out;
}

std::string utf8tocp1252(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t c = decode(text, pos);
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out += static_cast<char>(c);
      continue;
    }
    // Searching the table backwards gives the byte: U+20AC is at index 0 and becomes 80, U+0178 at
    // index 31 becomes 9F. The undefined bytes stand in the table as themselves and so survive the
    // round trip.
    const auto at = std::find(cp1252high.begin(), cp1252high.end(), c);
    out += at != cp1252high.end() ? static_cast<char>(0x80 + (at - cp1252high.begin())) : '?';
  }
  return out;
}

std::size_t utf8length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); ++n) decode(text, pos);
  return n;
}

std::string utf8prefix(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) decode(text, pos);
  return std::string(text.substr(0, pos));
}

namespace {

// The first name ending in ".lng" in `dir` (byte order), or empty.
std::filesystem::path firstlngname(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code forms keep a missing or unreadable directory from throwing; the names gathered
  // up to an error still count.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() < 4) continue;
    std::string suffix = name.substr(name.size() - 4);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    // Case is ignored for the ending only. The choice among names is by bytes, so "Zeta.LNG" comes
    // before "alpha.lng".
    if (suffix == ".lng") names.push_back(std::move(name));
  }
  if (names.empty()) return {};
  // Directory order is arbitrary here: the first file is the first name in byte order.
  return dir / *std::min_element(names.begin(), names.end());
}

}  // namespace

std::filesystem::path findlangfile(const std::filesystem::path& dir) {
  const std::filesystem::path first = firstlngname(dir);
  std::string bytes;
  if (first.empty() || !readwhole(first, bytes)) return {};
  const std::string text = astext(std::move(bytes));
  return std::string_view(text).starts_with(langheader) ? first : std::filesystem::path{};
}

bool loadlanguagefile(toptions& form, const std::filesystem::path& file) {
  std::string bytes;
  if (!readwhole(file, bytes)) return false;
  applylines(form, splitlines(astext(std::move(bytes))));
  return true;
}

// Makes the same choice and header test as findlangfile, but reads the file only once and can say
// what went wrong. A directory without a language file is no problem: the result is false and
// `problem` stays untouched.
bool loadlanguage(toptions& form, const std::filesystem::path& dir, std::string* problem) {
  const std::filesystem::path first = firstlngname(dir);
  std::string bytes;
  if (first.empty() || !readwhole(first, bytes, problem)) return false;
  std::string text = astext(std::move(bytes));
  if (!std::string_view(text).starts_with(langheader)) {
    if (problem != nullptr)
      *problem = "the language file '" + first.string() + "' does not begin with \"" +
                 std::string(langheader) + "\" and is not used";
    return false;
  }
  applylines(form, splitlines(text));
  return true;
}

std::string writelangtemplate(const toptions& form, const std::filesystem::path& dir) {
  std::string out;
  const auto line = [&out](std::string_view text) {
    out += text;
    out += "\r\n";
  };
  // The header must be the first line, or loadlanguage would refuse a file made from this
  // template.
  for (std::string_view head :
       {langheader, std::string_view("version=0.7a"), std::string_view("language=first"),
        std::string_view(""), std::string_view("captions"), std::string_view("")})
    line(head);
  line(std::to_string(formnumber) + "=" + form.formcaption());
  for (int n = 0; n < ntablecomponents; ++n) {
    const component& d = allcomponents()[n];
    const ctl c = static_cast<ctl>(n);
    switch (d.klass) {
      case cls::TLabel:
      case cls::TRadioGroup:
      case cls::TStaticText:
      case cls::TCheckBox:
      case cls::TTabSheet:
      case cls::TButton:
      case cls::TGroupBox:
        if (!form.caption(c).empty() && captionbit(d.tag))
          line(std::to_string(n) + "=" + form.caption(c));
        break;
      default:
        break;
    }
  }
  line("");
  line("");
  line("items");
  line("");
  for (int n = 0; n < ntablecomponents; ++n) {
    const component& d = allcomponents()[n];
    if ((d.klass != cls::TRadioGroup && d.klass != cls::TComboBox) || !itembit(d.tag)) continue;
    line("");
    // Only the number counts when the file is read back; the class name is for the translator. The
    // items must follow directly, one to a line, because applylines takes the very next lines as
    // items.
    line(std::to_string(n) + (d.klass == cls::TRadioGroup ? "=TRadioGroup" : "=TComboBox"));
    for (const std::string& item : form.items(static_cast<ctl>(n))) line(item);
  }

  // The name ends in "lng~", not ".lng", so firstlngname passes over the template until it is
  // renamed.
  const std::filesystem::path file = dir / langtemplatename;
  if (std::string err = replacefile(file.string(), out); !err.empty())
    return "the language template was not written: " + err;
  return {};
}

}  // namespace sonavix
