// The settings reader and the start-up settings readers.
#include "settings/settings_reader.h"

#include <cstring>

#include "paths/host_path.h"
#include "runtime/startup_steps.h"
#include "settings/bootstrap_settings.h"
#include "vekglib/codepages.h"

namespace vek::settings {
namespace {

// Reads single values through a ProfileFile built anew for each read, and owns the one set of
// readers the library shares. A reader keeps only name pointers or a start-up path and works out
// the host path when asked, so a path buffer filled later redirects it. The shared set exists from
// the start-up step until settingsReadersFlush() deletes it; outside that span the accessor gives
// null.
constexpr size_t kFirstBuffer = 512;
constexpr size_t kSecondBuffer = 32760;
// Default that GetInt passes to tell a missing key from an empty value. It must not end in a
// blank: getString trims the default's trailing blanks, and the comparison would then fail.
constexpr char kMissing[] = "\xF0\x55\xF0\x46";

// The host path of a settings file named in the library's form: a name without a folder lies in
// the machine folder, as a profile name without a path lies in the system's folder.
std::string hostPathOf(const std::string& name) {
  // A colon counts as a folder too, so "Machine:a.ini" is translated as it stands.
  if (name.find_first_of("/\\:") == std::string::npos)
    return files::toHostPath(paths::fromHostPath(allLocalUsersFolderHost()) + "\\" + name);
  return files::toHostPath(name);
}

int32_t leadingNumber(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    v = v * 10 + (text[i] - '0');
    // Stopping one above INT32_MAX keeps the next multiplication far from overflow and still lets
    // "-2147483648" come out exactly; "99999999999" ends as 2147483647.
    if (v > int64_t(INT32_MAX) + 1) v = int64_t(INT32_MAX) + 1;
  }
  if (negative) v = -v;
  return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

SettingsReaders* g_readers = nullptr;

}  // namespace

// Only the pointers are kept, so both texts must outlive the reader.
ProfileReader::ProfileReader(const char* narrowName, const char16_t* wideName) : narrow_(narrowName), wide_(wideName) {}

ProfileReader::ProfileReader(StartupFile file) : startupPath_(std::move(file.hostPath)) {}

ProfileReader::~ProfileReader() { FlushProfileCache(*this); }

bool ProfileReader::readsDefaultProfile() const {
  if (!startupPath_.empty()) return false;
  return narrow_ ? !*narrow_ : !wide_ || !*wide_;
}

std::string ProfileReader::hostPath() const {
  if (!startupPath_.empty()) return startupPath_;
  // This must come before the conversion below, which may use wide_ only because a null or empty
  // one has already been handled here.
  if (readsDefaultProfile()) return hostPathOf("win.ini");
  return hostPathOf(narrow_ ? std::string(narrow_) : cp::wideToAnsi(wide_));
}

ProfileFile ProfileReader::file() const {
  return ProfileFile(hostPath(), startupPath_.empty() ? NameMatch::Locale : NameMatch::Ascii);
}

std::string ProfileReader::GetStringA(const char* section, const char* key, const char* def) const {
  const ProfileFile f = file();
  std::string out;
  // A result of 511 means full. A 600-character value is then read again whole, but from the
  // default profile it stays cut at 511.
  const size_t n = f.getString(section ? section : "", key ? key : "", def ? def : "", kFirstBuffer, out);
  // A value that filled the buffer may go on: read it again with room for the longest one.
  if (n == kFirstBuffer - 1 && !readsDefaultProfile())
    f.getString(section ? section : "", key ? key : "", def ? def : "", kSecondBuffer, out);
  return out;
}

std::u16string ProfileReader::GetStringW(const char16_t* section, const char16_t* key, const char16_t* def) const {
  const ProfileFile f = file();
  std::u16string out;
  const size_t n = f.getStringW(section ? section : u"", key ? key : u"", def ? def : u"", kFirstBuffer, out);
  if (n == kFirstBuffer - 1 && !readsDefaultProfile())
    f.getStringW(section ? section : u"", key ? key : u"", def ? def : u"", kSecondBuffer, out);
  return out;
}

int32_t ProfileReader::GetInt(const char* section, const char* key, int32_t def) const {
  const std::string text = GetStringA(section, key, kMissing);
  if (text == kMissing) return def;
  if (text.empty()) return INT32_MAX;
  return leadingNumber(text);
}

void FlushProfileCache(const ProfileReader&) {}

const std::string& ReadSettingsString(const ProfileReader& reader, std::string& out, const char* section,
                                      const char* key, const char* def) {
  // The result is complete before `out` is assigned, so `def` may point into `out`.
  out = reader.GetStringA(section, key, def);
  return out;
}

const std::u16string& ReadSettingsStringW(const ProfileReader& reader, std::u16string& out, const char16_t* section,
                                          const char16_t* key, const char16_t* def) {
  out = reader.GetStringW(section, key, def);
  return out;
}

int32_t ReadSettingsInt(const ProfileReader& reader, const char* section, const char* key, int32_t def) {
  return reader.GetInt(section, key, def);
}

SettingsReaders* settingsReaders() { return g_readers; }

}  // namespace vek::settings

namespace vek::startup {

void settingsReaders() {
  using settings::g_readers;
  g_readers = new settings::SettingsReaders();
  // Until the known folders fill the paths, the machine and all-local-users files lie in the
  // machine folder.
  const std::string path = paths::fromHostPath(settings::allLocalUsersFolderHost() + "/Morvane.ini");
  // The strict comparison leaves room for the terminating null, so 259 characters fit. A longer
  // path leaves both buffers empty, and their readers then read the default profile.
  if (path.size() < settings::SettingsReaders::kPathSize) {
    std::memcpy(g_readers->machinePath, path.c_str(), path.size() + 1);
    std::memcpy(g_readers->allLocalUsersPath, path.c_str(), path.size() + 1);
  }
}

void settingsReadersFlush() {
  using settings::g_readers;
  if (!g_readers) return;
  for (const settings::ProfileReader* r : {&g_readers->defaultProfile, &g_readers->systemIni, &g_readers->machine,
                                           &g_readers->user, &g_readers->allLocalUsers})
    settings::FlushProfileCache(*r);
  delete g_readers;
  // Clearing the pointer makes a second flush return early and keeps the accessor from handing out
  // deleted readers.
  g_readers = nullptr;
}

}  // namespace vek::startup
