// The VEKload program: a load session created through the component layer, its messages on the
// terminal, and the exit code of the run.
#include "load_program.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/dynamic_library.h"
#include "platform/filesystem.h"
#include "platform/module_file.h"
#include "platform/system_info.h"
#include "platform/text_encoding.h"
#include "vekglib/bstr.h"
#include "vekglib/codepages.h"
#include "vekglib/com_server.h"
#include "vekglib/message_box.h"
#include "vekglib/messages.h"
#include "vekglib/virtual_drives.h"
#include "vekload_interfaces.h"

namespace vek::load::program {
namespace {

// Reads a command line into options, creates a load session and feeds it one job per file, then
// turns the result into an exit code. Run is the frame: it registers the message client, sets the
// module folder, loads the Qt library when a window is wanted, installs the question provider,
// creates the session and undoes these steps on the way out. The inner run sets the session's
// properties, checks the switch strings, adds the jobs and calls DoJobs, while Printer passes the
// session's events to the terminal. Texts reach the terminal through printLine, which converts
// them to UTF-8.
std::string utf8(std::u16string_view text) {
  std::string out;
  const std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  if (!platform::convertEncoding("UTF-16LE", "UTF-8", bytes, out)) return cp::wideToAnsi(text);
  return out;
}

// The line goes out with its newline in one write and is flushed at once, so that lines sent to
// standard output and standard error keep their order when both end in the same terminal or file.
void printLine(FILE* to, std::u16string_view text) {
  const std::string line = utf8(text) + "\n";
  std::fwrite(line.data(), 1, line.size(), to);
  std::fflush(to);
}

// Program texts are ANSI strings and take the detour through UTF-16, so that they leave in the
// same encoding as the session's messages.
void printLine(FILE* to, const std::string& text) { printLine(to, std::u16string_view(cp::ansiToWide(text))); }

// A BSTR of an ANSI text for the call it is passed to.
class Bstr {
 public:
  explicit Bstr(const std::string& text) : value_(bstrAlloc(cp::ansiToWide(text))) {}
  // Not copyable: two objects holding the same BSTR would both free it.
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  ~Bstr() { bstrFree(value_); }
  BSTR get() const { return value_; }

 private:
  BSTR value_;
};

// Progress and information texts on standard output, the other messages on standard error.
class Printer : public component::ComObject<component::Held, _IVEKloadEvents> {
 public:
  Printer() : ComObject(IID__IVEKloadEvents) {}
  HRESULT ProgressInfo(BSTR info) override {
    printLine(stdout, bstrView(info));
    return VEK_S_OK;
  }
  HRESULT ErrorMessage(BSTR message, int32_t attribute) override {
    // Only the low four bits of the attribute choose the stream: 0x12 gives 2 and goes to standard
    // output, 0x13 gives 3 and goes to standard error.
    printLine((attribute & 0xF) == 2 ? stdout : stderr, bstrView(message));
    return VEK_S_OK;
  }
};

// Questions answered as --answer says where the box offers that button, else by its default
// button; the box is printed on standard error.
class Answers : public MessageBoxProvider {
 public:
  // The constructor installs the object as the provider and keeps the one it replaces, which the
  // destructor puts back. Objects of this class must therefore end in the reverse order of their
  // creation.
  explicit Answers(int answer) : answer_(answer), previous_(setMessageBoxProvider(this)) {}
  ~Answers() override { setMessageBoxProvider(previous_); }
  int show(const MessageBoxRequest& request) override {
    printLine(stderr, "[" + request.caption + "] " + request.text);
    // An answer counts only where the box has that button: with --answer yes a Yes/No box gets
    // yes, but an OK/Cancel box falls through to its default. Without --answer the value is 0,
    // which is no button, so the lines below decide.
    if (offers(request.type, answer_)) return answer_;
    // As on the console: nobody is there to choose, and an unattended run goes on rather than
    // abort at an assertion's default button.
    if ((request.type & 0xF) == kMbAbortRetryIgnore) return kIdIgnore;
    return defaultAnswer(request.type);
  }

 private:
  // The low four bits of the type name the set of buttons; the other bits are masked off. An
  // unknown set offers nothing, which leads show to the default answer.
  static bool offers(uint32_t type, int button) {
    switch (type & 0xF) {
      case kMbOk: return button == kIdOk;
      case kMbOkCancel: return button == kIdOk || button == kIdCancel;
      case kMbAbortRetryIgnore: return button == kIdAbort || button == kIdRetry || button == kIdIgnore;
      case kMbYesNoCancel: return button == kIdYes || button == kIdNo || button == kIdCancel;
      case kMbYesNo: return button == kIdYes || button == kIdNo;
      case kMbRetryCancel: return button == kIdRetry || button == kIdCancel;
      default: return false;
    }
  }
  int answer_;
  MessageBoxProvider* previous_;
};

// The session: through the classes hive when the class is registered, else from the component
// library beside the program (under the same rule as the layer's: nobody else may change it).
HRESULT createSession(IVEKload** session, void** library) {
  *session = nullptr;
  *library = nullptr;
  // The registered class comes first; the library beside the program is tried only when this
  // fails. The failure is kept in result, so the early returns below hand it to the caller as it
  // is.
  HRESULT result =
      component::CreateInstance("VEKload.Session", nullptr, IID_IVEKload, reinterpret_cast<void**>(session));
  if (result == VEK_S_OK) return result;
  // The address of this very function finds the module file it lives in, and realPath follows
  // links from there; a false return means that real holds the resolved path. If /usr/bin/VEKload
  // links to /opt/vek/VEKload, the library is looked for in /opt/vek.
  std::string self = platform::moduleFileOf(reinterpret_cast<const void*>(&createSession));
  std::string real;
  if (!platform::realPath(self, real)) self = real;
  // The slash stays in the prefix because of the + 1. For a path without a slash, rfind gives
  // npos, npos + 1 wraps to 0 and the bare library name remains.
  const std::string beside = self.substr(0, self.rfind('/') + 1) + "libVEKload.so";
  // The check has to come before loadLibrary, since loading a library already runs its
  // initialisers. An empty string means there is no refusal.
  const std::string refusal = component::libraryRefusal(beside);
  if (!refusal.empty()) {
    printLine(stderr, "VEKload: the load component cannot be used: " + refusal);
    return result;
  }
  platform::LibraryError error{};
  std::string detail;
  void* handle = platform::loadLibrary(beside, error, detail);
  if (!handle) {
    printLine(stderr, "VEKload: the load component cannot be loaded: " + detail);
    return result;
  }
  using GetClassObject = HRESULT (*)(const GUID&, const GUID&, void**);
  auto get = reinterpret_cast<GetClassObject>(platform::librarySymbol(handle, "DllGetClassObject"));
  component::IClassFactory* factory = nullptr;
  // When the entry point is missing, result still holds the failure of CreateInstance above, so
  // the test below takes the error path.
  if (get) result = get(CLSID_Session, component::IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (factory) {
    result = factory->CreateInstance(nullptr, IID_IVEKload, reinterpret_cast<void**>(session));
    // The factory is released before the library can be unloaded below, because its Release is
    // code inside that library.
    factory->Release();
  }
  if (result != VEK_S_OK || !*session) {
    platform::unloadLibrary(handle);
    // A success code without an object would mislead the caller, so it becomes VEK_E_FAIL.
    return result == VEK_S_OK ? VEK_E_FAIL : result;
  }
  *library = handle;
  return VEK_S_OK;
}

// The Qt part of the component (libVEKloadQt.so beside the program), loaded only for a run with
// the output window, so that a plain run never loads Qt.
struct QtPart {
  // The four entry points as loadQtPart finds them, all null until then. Run calls end only if it
  // is set, which is how a run without the window skips it.
  int (*start)(int*, char**) = nullptr;
  int (*askFile)(char*, int) = nullptr;
  int (*finish)(const char*) = nullptr;
  void (*end)() = nullptr;
};

bool loadQtPart(QtPart& part) {
  // QApplication keeps references to argc and argv for as long as it lives, so these must outlast
  // the call; as locals they would dangle after the return.
  static char name[] = "VEKload";
  static char* argv[] = {name, nullptr};
  static int argc = 1;
  std::string self = platform::moduleFileOf(reinterpret_cast<const void*>(&loadQtPart));
  std::string real;
  if (!platform::realPath(self, real)) self = real;
  const std::string path = self.substr(0, self.rfind('/') + 1) + "libVEKloadQt.so";
  const std::string refusal = component::libraryRefusal(path);
  if (!refusal.empty()) {
    printLine(stderr, "VEKload: the output window cannot be used: " + refusal);
    return false;
  }
  platform::LibraryError error{};
  std::string detail;
  void* handle = platform::loadLibrary(path, error, detail);
  if (!handle) {
    printLine(stderr, "VEKload: the output window cannot be loaded: " + detail);
    return false;
  }
  part.start = reinterpret_cast<int (*)(int*, char**)>(platform::librarySymbol(handle, "VEKloadQtStartApplication"));
  part.askFile = reinterpret_cast<int (*)(char*, int)>(platform::librarySymbol(handle, "VEKloadQtAskLoadFile"));
  part.finish = reinterpret_cast<int (*)(const char*)>(platform::librarySymbol(handle, "VEKloadQtFinish"));
  part.end = reinterpret_cast<void (*)()>(platform::librarySymbol(handle, "VEKloadQtEndApplication"));
  // start stands last in the chain, so the application is started only once all four entry points
  // are known to exist. A zero from start counts as a failure.
  if (!part.start || !part.askFile || !part.finish || !part.end || !part.start(&argc, argv)) {
    printLine(stderr, "VEKload: the output window cannot be started");
    return false;
  }
  return true;
}

// Takes the argument after an option as its value and moves i onto it, so that the caller's loop
// goes on behind it. The value is not looked at: in "-e -c" the error file is named "-c". As the
// last argument an option has no value, and i stays where it is.
bool value(const std::vector<std::string>& arguments, size_t& i, std::string& out, std::string& error) {
  if (i + 1 >= arguments.size()) {
    error = "option '" + arguments[i] + "' needs a value";
    return false;
  }
  out = arguments[++i];
  return true;
}

// Carries out one load on a session that the caller owns and releases. The order matters:
// properties first, then the check of all switch strings, then the jobs, then DoJobs with the
// printer connected. A null window means a plain terminal run.
int run(const Options& options, IVEKload& session, const QtPart* window) {
  // With the window the session shows its messages there; the terminal gets them all the same.
  session.put_ShowErrorMessages(window ? 1 : 0);
  session.put_ShowProgressMessages(window ? 1 : 0);
  session.put_VisibleWindow(window ? VARIANT_TRUE : VARIANT_FALSE);
  session.put_Route(options.route);
  session.put_CleanLoad(options.cleanLoad ? 1 : 0);
  session.put_SupressListfiles(options.noListFiles ? VARIANT_TRUE : VARIANT_FALSE);
  {
    const Bstr errors(options.errorFile), list(options.listFile);
    session.put_GlobalErrorFile(errors.get());
    session.put_GlobalListFile(list.get());
  }
  session.put_AppendGlobalErrorFile(options.appendErrors ? 1 : 0);
  session.put_AppendGlobalListFile(options.appendList ? 1 : 0);

  // Every switch string is checked before anything runs.
  std::vector<IJob*> prototypes;
  // Gives back one reference per entry of the vector; a file without switches has a null entry,
  // which is skipped.
  auto release = [&] {
    for (IJob* prototype : prototypes)
      if (prototype) prototype->Release();
  };
  // The loop adds one entry per file, null or not, so that prototypes[i] belongs to
  // options.files[i] when the jobs are added below.
  for (const FileEntry& entry : options.files) {
    IJob* prototype = nullptr;
    if (!entry.switches.empty()) {
      // Neighbouring files with the same switches share one profile, and AddRef gives each entry
      // its own reference for release to drop. Files with "/L", "/L" and "/R" make two profiles
      // and three entries. Only the directly preceding file is compared, so "/L", "/R", "/L" makes
      // three profiles.
      if (!prototypes.empty() && prototypes.back() && options.files[prototypes.size() - 1].switches == entry.switches) {
        prototype = prototypes.back();
        prototype->AddRef();
      } else if (session.CreateJobProfile(&prototype) == VEK_S_OK) {
        const Bstr switches(entry.switches);
        if (prototype->SetSwitches(switches.get()) != VEK_S_OK) {
          printLine(stderr, "VEKload: unknown job switch in '" + entry.switches + "'");
          // This profile is not in the vector yet, so release would miss it; it is released here
          // by itself, and the earlier ones follow.
          prototype->Release();
          release();
          return kExitUsage;
        }
      }
    }
    prototypes.push_back(prototype);
  }
  for (size_t i = 0; i < options.files.size(); ++i) {
    const Bstr file(options.files[i].file);
    IJob* job = nullptr;
    session.AddJob(file.get(), prototypes[i], &job);
    // The job needs no further handling here, so the reference that AddJob handed out is dropped
    // at once.
    if (job) job->Release();
  }
  // The profiles are needed only for the AddJob calls, so their references end before the jobs
  // run.
  release();

  // The printer lives on the stack and must be disconnected by Unadvise before this function
  // returns; otherwise the session would be left with a pointer to a dead object.
  Printer printer;
  component::IConnectionPointContainer* container = nullptr;
  component::IConnectionPoint* point = nullptr;
  uint32_t cookie = 0;
  if (session.QueryInterface(component::IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)) ==
      VEK_S_OK) {
    // point is kept until after DoJobs because Unadvise needs it together with the cookie; the
    // container is finished with as soon as the point is found.
    if (container->FindConnectionPoint(IID__IVEKloadEvents, &point) == VEK_S_OK) point->Advise(&printer, &cookie);
    container->Release();
  }
  const HRESULT result = session.DoJobs();
  VARIANT_BOOL allOk = VARIANT_FALSE;
  // A cancelled run also returns VEK_S_OK from DoJobs, so the result alone does not tell the two
  // apart; AllOK does. It is read before ClearAll empties the session.
  session.get_AllOK(&allOk);
  if (point) {
    point->Unadvise(cookie);
    point->Release();
  }
  if (window) {
    // finish is called for every run with the window, even when the screenshot name is empty. A
    // zero return is reported only if a screenshot was asked for.
    if (!window->finish(options.screenshot.c_str()) && !options.screenshot.empty())
      printLine(stderr, "VEKload: the window could not be saved as '" + options.screenshot + "'");
    session.put_VisibleWindow(VARIANT_FALSE);  // gives back the window's hold on the session
  }
  session.ClearAll();
  return ExitCodeOf(result, allOk != VARIANT_FALSE);
}

}  // namespace

bool DesktopSession() { return platform::windowsCanBeShown(); }

int ExitCodeOf(int32_t result, bool allOk) {
  // Any result other than VEK_S_OK gives kExitFailed, whatever allOk says; allOk only separates 0
  // from 2 within a success.
  if (result == VEK_S_OK) return allOk ? kExitOk : kExitCancelled;
  return kExitFailed;
}

// Reads from left to right and stops at the first error, leaving in options what was read before
// it. A switch string holds for the files after it until the next -s: for "a.tse -s /L b.tse -s /R
// c.tse" the files get "", "/L" and "/R".
bool ParseCommandLine(const std::vector<std::string>& arguments, Options& options, std::string& error) {
  std::string switches;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    std::string v;
    if (a == "--help" || a == "-h") {
      options.help = true;
    } else if (a == "-m") {
      if (!value(arguments, i, options.moduleFolder, error)) return false;
    } else if (a == "-r") {
      if (!value(arguments, i, v, error)) return false;
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      // The empty string needs its own test, because strtol then leaves end at the terminating
      // zero just as after a full number. *end catches trailing characters: "80x" stops at x and
      // is refused. The upper bound keeps the cast to int32_t exact.
      if (v.empty() || *end || port < 0 || port > 0x7FFFFFFF) {
        error = "'-r " + v + "': the port is a number";
        return false;
      }
      options.route = int32_t(port);
    } else if (a == "-c") {
      options.cleanLoad = true;
    } else if (a == "-e") {
      if (!value(arguments, i, options.errorFile, error)) return false;
    } else if (a == "--append-errors") {
      options.appendErrors = true;
    } else if (a == "-l") {
      if (!value(arguments, i, options.listFile, error)) return false;
    } else if (a == "--append-list") {
      options.appendList = true;
    } else if (a == "--no-list-files") {
      options.noListFiles = true;
    } else if (a == "-s") {
      if (!value(arguments, i, switches, error)) return false;
      options.switches = switches;
    } else if (a == "--window") {
      options.window = true;
    } else if (a == "--screenshot") {
      if (!value(arguments, i, options.screenshot, error)) return false;
      // A screenshot needs the window, so the option turns it on by itself.
      options.window = true;
    } else if (a == "--answer") {
      if (!value(arguments, i, v, error)) return false;
      if (v == "yes")
        options.answer = kIdYes;
      else if (v == "no")
        options.answer = kIdNo;
      else if (v == "cancel")
        options.answer = kIdCancel;
      else if (v == "retry")
        options.answer = kIdRetry;
      else {
        error = "'--answer " + v + "': yes, no, cancel or retry";
        return false;
      }
    } else if (a == "--") {
      // Everything after "--" is a file, even if it starts with a dash. The inner loop uses up the
      // arguments, which ends the outer loop as well.
      for (++i; i < arguments.size(); ++i) options.files.push_back({arguments[i], switches});
    } else if (a.size() > 1 && a[0] == '-') {
      // A single "-" does not come here, since the size test lets it pass as a file name.
      error = "unknown option '" + a + "'";
      return false;
    } else {
      options.files.push_back({a, switches});
    }
  }
  if (!options.help && options.files.empty()) {
    // Run compares the error with this exact text to decide whether to ask for a file; the wording
    // must be changed in both places together.
    error = "no file to load";
    return false;
  }
  return true;
}

std::string UsageText() {
  // The options, defaults and exit codes are written out by hand here and have to follow
  // ParseCommandLine and the ExitCode enumeration when those change.
  return "usage: VEKload [options] FILE...\n"
         "  Compiles controller-language files and loads the results into the module controller,\n"
         "  through one load session: task sources (.tse), data packages (.dpe), texts (.txe),\n"
         "  code files (.tsc, .dpc) and load-module lists (.mdl). A name may begin with a virtual\n"
         "  drive (Mod:Load.mdl); a POSIX path is a file.\n"
         "  -m FOLDER        the module folder (the module domain); default the current module\n"
         "  -r PORT          the communication port for the controller requests (0: none)\n"
         "  -c               clean load: the controller holds nothing that must be removed first\n"
         "  -e FILE          the global error file (\".Err\" when FILE has no extension)\n"
         "  --append-errors  append to the global error file instead of truncating it\n"
         "  -l FILE          the global list file (\".GLL\" when FILE has no extension)\n"
         "  --append-list    append to the global list file\n"
         "  --no-list-files  write no per-file list files\n"
         "  -s TEXT          the job switches of the files that follow (\"/L /R\": load, run)\n"
         "  --answer yes|no|cancel|retry\n"
         "                   how questions are answered (default: the question's default button)\n"
         "  --window         shows the session's output window (needs a display, or\n"
         "                   QT_QPA_PLATFORM=offscreen); the program ends when it is closed\n"
         "  --screenshot PNG with the window: saves it as PNG after the run and ends\n"
         "  Started without a file where windows can be shown, VEKload asks for the file in\n"
         "  Mod: and runs it with the window.\n"
         "  Progress and information go to standard output, errors and warnings to standard error.\n"
         "  Exit codes: 0 all done, 1 a file failed to compile or load, 2 cancelled,\n"
         "  64 usage (unknown option, no file, unknown job switch), 69 the load component is missing.\n"
         "  Example: VEKload -m ~/Plant/AHU1 -e Mod:Load -s \"/L /R\" Mod:Load.mdl\n"
         "           compiles the module's load list, loads and starts it, errors in AHU1/Load.Err\n";
}

int Run(const std::vector<std::string>& arguments) {
  Options options;
  std::string error;
  const bool parsed = ParseCommandLine(arguments, options, error);
  // Without a file, where windows can be shown, the file is asked for and runs with the window.
  const bool askFile = !parsed && options.files.empty() && error == "no file to load" && DesktopSession();
  // Help is looked at only after this test, so "--help" followed by an unknown option ends with
  // the usage exit code.
  if (!parsed && !askFile) {
    printLine(stderr, "VEKload: " + error);
    std::fputs(UsageText().c_str(), stderr);
    return kExitUsage;
  }
  if (options.help) {
    std::fputs(UsageText().c_str(), stdout);
    return kExitOk;
  }
  // From here on each way out must call VEKmsgUnRegProcClient, and VEKReleaseVirtDomain before it
  // if a module folder was set. The failure just below skips the release, as no domain was set
  // then.
  VEKmsgRegProcClient("VEKload", 0, nullptr, 0, 0);
  if (!options.moduleFolder.empty()) {
    int32_t domainError = 0;
    if (VEKSetVirtDomain(2, options.moduleFolder.c_str(), 0, &domainError) != VEK_TRUE) {
      printLine(stderr, "VEKload: '" + options.moduleFolder + "' cannot be the module folder");
      VEKmsgUnRegProcClient(0, 0);
      return kExitUsage;
    }
  }
  QtPart window;
  if (askFile || options.window) {
    // When the file is to be asked for, DesktopSession has already been true; the test is for an
    // explicit --window or --screenshot.
    if (!DesktopSession()) {
      printLine(stderr, "VEKload: --window needs a display (or QT_QPA_PLATFORM=offscreen)");
      if (!options.moduleFolder.empty()) VEKReleaseVirtDomain();
      VEKmsgUnRegProcClient(0, 0);
      return kExitUsage;
    }
    if (!loadQtPart(window)) {
      if (!options.moduleFolder.empty()) VEKReleaseVirtDomain();
      VEKmsgUnRegProcClient(0, 0);
      return kExitNoSession;
    }
    // A run that asks for its file becomes a run with the window from here on, which the choice of
    // the message box provider and the call of run depend on.
    options.window = true;
  }
  if (askFile) {
    char chosen[4096];
    if (!window.askFile(chosen, int(sizeof chosen))) {
      printLine(stderr, "VEKload: no file to load");
      if (!options.moduleFolder.empty()) VEKReleaseVirtDomain();
      VEKmsgUnRegProcClient(0, 0);
      return kExitUsage;
    }
    // The chosen file gets the last -s of the command line, so "VEKload -s /L" without a file
    // still loads what is picked.
    options.files.push_back({chosen, options.switches});
  }
  // The Qt application's message boxes take the questions in a run with the window.
  std::unique_ptr<Answers> answers;
  // The terminal provider is used without a window, with --answer, and with --screenshot, where
  // nobody may be there to click. With --window alone no provider is installed here.
  if (!options.window || options.answer || !options.screenshot.empty())
    answers = std::make_unique<Answers>(options.answer);
  IVEKload* session = nullptr;
  void* library = nullptr;
  if (createSession(&session, &library) != VEK_S_OK || !session) {
    printLine(stderr, "VEKload: the load session \"VEKload.Session\" cannot be created");
    if (!options.moduleFolder.empty()) VEKReleaseVirtDomain();
    VEKmsgUnRegProcClient(0, 0);
    return kExitNoSession;
  }
  const int code = run(options, *session, options.window ? &window : nullptr);
  // The session goes before the Qt application ends, and both go before the module domain and the
  // message client are given back.
  session->Release();
  if (window.end) window.end();
  // The library stays loaded to the end: the process ends right after.
  (void)library;
  if (!options.moduleFolder.empty()) VEKReleaseVirtDomain();
  VEKmsgUnRegProcClient(0, 0);
  return code;
}

}  // namespace vek::load::program
