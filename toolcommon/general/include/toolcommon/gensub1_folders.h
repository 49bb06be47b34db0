// The general procedures of the controller folders and their files: tokens of file lists, the
// text editor's start, fields of fixed-length records, the module register's controllers, and
// where tool windows go on the screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolcommon/wrappers.h"

namespace vek::toolcommon::GenSub1 {

/// The next token from the 1-based position, which advances: blanks, control characters and
/// commas separate tokens; inside double quotes they belong to the token (CR ends it). At the
/// end the position is one past the text; a position of 0 or beyond the text gives an empty
/// token and position 0.
std::u16string GetNextToken(const std::u16string& text, int32_t& position);
/// The editor's argument list: each different file once (letter case ignored), in double quotes
/// followed by a blank, files of the current folder by their name; "(" kept in front. A 31st
/// different file makes the list 130 blanks. Trimmed.
std::u16string EditorFileList(const std::u16string& text);
/// Starts the text editor on the files, by argument vector: "Prod:\System\VEKedit.exe" when a
/// name is in parentheses, else `Editor` of Morvane.Ini; one start, or one per file when
/// `EditorMultiLoad` is no. `start` starts one program (default `StartApplication`).
void StartEditor(const std::u16string& text,
                 const std::function<bool(const std::u16string& program, const std::u16string& arguments)>& start = {});
/// The ANSI code of the character at the 1-based position (0 outside the text).
int32_t ByteAt(const std::u16string& text, int32_t position);
/// The 16-bit word at the position, low byte first.
int32_t WordAt(const std::u16string& text, int32_t position);
/// The field from `start` of `length` characters, trailing blanks removed, from the OEM page.
std::u16string OemFieldAt(const std::u16string& text, int32_t start, int32_t length);
/// The extension without its dot; empty when there is none.
std::u16string ExtensionNoDot(const std::u16string& path);
/// "Version: " + major + "." + the first digit of minor.
std::u16string ProgramVersionText(int32_t major, int32_t minor);

/// The names of the controller records in use of a project folder's "Modules.Dir", in file
/// order. False when the register is missing, cannot be opened (after the open message) or has
/// another record length than 74.
bool ReadModuleRegister(const std::u16string& folder, std::vector<std::u16string>& names);

/// Where a window goes at random on a screen (twips): Left = Int(r1 * (screen width - width)),
/// Top = Int(r2 * (screen height - height)); r1, r2 in [0, 1).
FormRect PlaceAtRandom(FormRect window, int32_t screenWidth, int32_t screenHeight, double r1, double r2);
/// Where a tool window goes beside its owner: in the larger free area beside it (above or below
/// a window wider than tall that fits on neither side, else left or right), at random within it.
FormRect ShowBesideOwner(const FormRect& owner, FormRect tool, int32_t screenWidth, int32_t screenHeight, double r1,
                         double r2);

}  // namespace vek::toolcommon::GenSub1
