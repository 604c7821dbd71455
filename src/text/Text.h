#pragma once

// Text inside the program is 8-bit GBK (code page 936) held in std::string, as it is in the
// settings file, the log and towards the devices. Unicode appears only at the edges: the
// request as decoded from the wire, the reply's UTF-8, and the UTF-16LE fields of the ID card.
// Every conversion between code pages lives here.

#include <cstddef>
#include <string>
#include <string_view>

namespace vireo {

// Qt's name of code page 936. Every conversion here depends on this codec, which a Qt built
// without ICU lacks: the conversions then give empty text, silently.
inline constexpr const char* kGbkCodec = "GBK";

// Empty text when the codec named `codec` exists and takes the character 中 there and back;
// otherwise what is wrong, for the program to say before it refuses to start. The message is
// UTF-8: without the codec there is no GBK to say it in. For the GBK codec it also makes the
// conversion's table (some 20 ms, once), so that the programs, which ask first thing, pay for
// it at start.
std::string TextCodecProblem(const char* codec = kGbkCodec);

// Every character that GBK lacks becomes exactly one "?": one beyond U+FFFF, and one that Unicode
// calls default-ignorable (a soft hyphen, a zero-width space, a byte-order mark), which Qt's own
// encoder would drop without a trace. So does a surrogate without its pair, at the end too.
std::string GbkFromUnicode(std::u16string_view text);
// Bytes that are no GBK character, a lead byte that the text cuts off at its end included,
// become U+FFFD; the same holds for Utf8FromGbk.
std::u16string UnicodeFromGbk(std::string_view gbk);

// Source literals are UTF-8; this is how the program's own texts become GBK.
std::string Gbk(std::string_view utf8);
std::string Utf8FromGbk(std::string_view gbk);
// A surrogate without its pair becomes "?".
std::string Utf8FromUnicode(std::u16string_view text);

// A text that the system made, to GBK: an error message (what() of an exception from the network
// layer or the file system, the loader's reason) or a path (std::filesystem::path::string()). Every
// such text is converted where it enters the program's own texts, so that the log and the boxes
// show its characters. A character that GBK lacks, and a byte that the system's encoding does not
// read, become "?".
std::string GbkFromSystem(std::string_view text);

// UTF-16LE code units as they stand in a byte buffer (the ID card's text file), to GBK.
std::string GbkFromUtf16Le(const unsigned char* bytes, std::size_t units);

// Strict UTF-8 (RFC 3629): 1- to 4-byte sequences only. A stray continuation byte, an overlong
// form, a surrogate, a value above U+10FFFF or a cut-off sequence makes the whole input
// malformed, which decodes to empty text. A character beyond U+FFFF becomes a surrogate pair.
std::u16string DecodeRequest(std::string_view utf8);

// Whether two texts are equal with ASCII letters compared without regard to case; meant for a
// text against a fixed ASCII word ("true", "type"), where no GBK byte can match a letter.
bool SameAsciiText(std::string_view a, std::string_view b);

// Appends one character, beyond U+FFFF as a surrogate pair.
void AppendUtf16(std::u16string& text, char32_t code);

// Removes every leading and trailing character whose code is 32 or lower (the zero included).
std::string TrimControl(std::string_view text);
std::u16string TrimControl(std::u16string_view text);

// A value for the text of a reply's element: "&", "<" and ">" become "&amp;", "&lt;" and "&gt;",
// so that what a card or a device holds can never close an element or open one; every other
// byte stays. Safe on GBK: none of the three is ever the second byte of a two-byte character.
std::string XmlText(std::string_view value);

}  // namespace vireo
