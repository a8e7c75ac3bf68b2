// Language files: plain text files `*.lng` that replace the captions and item lists of the settings
// form, addressed by component number (creation index: the form's components, then our own
// controls after them; 1000 is the form's own caption), and the template `first.~lng~` that
// lists every translatable text as the form currently reads.
//
// Also the 8-bit text the program shares with files made elsewhere: Windows-1252, which the
// language files and the preset names in config.dat use, converted to and from the UTF-8 the
// program holds. All functions run on the interface thread.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "settings/optionen.h"

namespace sonavix {

inline constexpr std::string_view langheader = "Sonavix language file";
inline constexpr std::string_view langtemplatename = "first.~lng~";
inline constexpr int formnumber = 1000;          // the settings form's window caption
inline constexpr std::size_t langvaluemax = 64;  // characters of an entry's value

// True when `text` is well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool validutf8(std::string_view text);
// Windows-1252 bytes as UTF-8. The five bytes the code page leaves undefined (81, 8D, 8F, 90, 9D)
// become the control characters of the same number, so that they come back unchanged.
std::string cp1252toutf8(std::string_view bytes);
// UTF-8 as Windows-1252 bytes, one byte per character: '?' for a character the code page lacks
// and for each byte of a malformed sequence.
std::string utf8tocp1252(std::string_view text);
// The number of characters of UTF-8 text (a malformed byte counts as one).
std::size_t utf8length(std::string_view text);
// The first `count` characters of UTF-8 text.
std::string utf8prefix(std::string_view text, std::size_t count);

// The language file in `dir`: of the names ending in ".lng" (in any case) the first in byte order,
// provided its first line begins with the header; otherwise empty, even when other files exist.
std::filesystem::path findlangfile(const std::filesystem::path& dir);

// Applies the language file that findlangfile finds in `dir`; true when one was found and read.
// Read as UTF-8 when the whole file is valid UTF-8, else as Windows-1252. Files are read whole
// up to 1 MB; a larger one is refused unread. When the first *.lng file cannot be read, is too
// large or lacks the header, `problem` (when given) says so and it is not used; language files are
// never written.
bool loadlanguage(toptions& form, const std::filesystem::path& dir, std::string* problem = nullptr);
// Applies the file `file` (its header is not checked); false when it cannot be read.
bool loadlanguagefile(toptions& form, const std::filesystem::path& file);

// Writes the template `first.~lng~` into `dir` in UTF-8, replacing an existing one as replacefile
// does. Returns an empty string, or a message saying why the file could not be written.
std::string writelangtemplate(const toptions& form, const std::filesystem::path& dir);

}  // namespace sonavix
