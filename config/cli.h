#pragma once
// The command line of the subcommands: each command declares its options in a table; one
// parser checks every word and value against it before anything runs, and one help text
// is made from it. A command then reads its checked words from `Args`.
//
// Adding a command: define a `cli::Command` in the command's own source file (name,
// run function, summary, options table, operands) and list it in shell/commands.cpp.
#include <stdarg.h>
#include <stdint.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "config/message_box.h"
#include "config/places.h"

class Result;
class UserPort;
namespace config {
struct Catalogues;
}
namespace install {
class Session;
}
namespace disk {
class DiskTable;
}

namespace cli {

// Exit statuses of every command (and of setup itself).
enum : int { kExitOk = 0, kExitFailed = 1, kExitUsage = 2 };

// The exit status of a command whose work ended with `result`: kExitOk when it was done,
// kExitFailed when it failed or the user stopped it.
int exit_status(const Result& result);

enum class OptionKind : uint8_t {
    kFlag,    // --json
    kNumber,  // --index N: a decimal number from min to max
    kChoice,  // --track 0|1: one of the words in `value`, separated by '|'
    kText,    // --name TEXT: any value
    kPath,    // --file PATH: a path, made absolute against the directory setup started in
              // when the command runs
};

struct Option {
    const char* name;  // "--index"; a null name ends a table
    OptionKind kind;
    const char* value;  // what usage shows as the value ("N", "FILE"); the words of a kChoice
    const char* help;   // one line
    long min = 0, max = 0;  // kNumber
    char short_name = 0;    // 'o' also accepts "-o"
    bool required = false;  // the command needs it; usage shows it without brackets
};

// The standard --index option of the commands that work on one disk.
inline constexpr Option kIndexOption = {"--index", OptionKind::kNumber, "N",
                                        "the disk: 0 for 80h (the default) to 7", 0, 7};
// --yes: every question is answered yes.
inline constexpr Option kYesOption = {"--yes", OptionKind::kFlag, nullptr,
                                      "answer yes to every question (needed without a terminal)"};
// Ends an option table.
inline constexpr Option kEndOfOptions = {nullptr, OptionKind::kFlag, nullptr, nullptr};

struct Command;

// The checked words of one command run.
class Args {
public:
    bool has(const char* name) const;
    // The value of a kNumber option; `fallback` when it was not given.
    long number(const char* name, long fallback = 0) const;
    // The value of a kText, kPath or kChoice option; `fallback` when not given.
    std::string text(const char* name, const char* fallback = "") const;
    const std::vector<std::string>& operands() const { return operands_; }

    // The command as the user names it: "status", "arh add".
    const std::string& who() const { return who_; }
    // --help or -h was given: the command does not run, its help is shown.
    bool help_asked() const { return help_; }
    // The values of the kPath options made absolute against `start` (the directory setup
    // was started in).
    void make_paths_absolute(const config::Places& places);

private:
    friend int parse_command_words(const config::Catalogues&, const std::string&, const Command&,
                                   const std::vector<std::string>&, Args*, const Command**, std::string*,
                                   bool (*)(const std::string&));
    struct Given {
        const Option* option;
        std::string value;
        long number;
    };
    const Given* find(const char* name) const;
    std::vector<Given> given_;
    std::vector<std::string> operands_;
    std::string who_;
    bool help_ = false;
};

// What a command runs with besides its words: the user, the places of the run, how the
// user named the disks, the run's session (none for a plain tool run without it) and the
// disk table the commands on a disk find their disk in (the session's).
struct RunWith {
    UserPort& user;
    const config::Places& places;
    const std::vector<std::string>& diskNames;
    install::Session* session = nullptr;
    disk::DiskTable* disks = nullptr;
};

// What a command runs with: its words, the user, and whom its messages concern.
class Invocation {
public:
    Invocation(const Args& args, const RunWith& with)
        : args(args), user(with.user), places(with.places), diskNames_(with.diskNames), session_(with.session),
          disks_(with.disks) {}
    const Args& args;
    UserPort& user;
    const config::Places& places;
    // The run's session; only a command that runs with the start-up has one.
    install::Session& session() const;
    bool has_session() const { return session_ != nullptr; }
    // The disk table of the run; only a command on a disk asks for it.
    disk::DiskTable& disks() const;
    // How the user named disk `index` (80h is 0); empty when unknown.
    std::string disk_name(int index) const;

    // From here on the command's messages (its own and those of the tasks it runs through
    // the terminal) name this subject, e.g. "disk 0 (hd.img)". Empty names the command.
    void about(const std::string& subject);
    void about_disk(int index);
    const std::string& subject() const { return subject_; }

    // "setup: SUBJECT: TEXT" on standard error (the program's own name in front); fail
    // returns kExitFailed.
    int fail(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void note(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // The same in the user's language: the catalogue's text of `key` as the format, `english`
    // where the catalogue has none or its text does not take these arguments.
    template <class... T>
    int fail_key(const char* key, const char* english, T... args) const {
        say_key(key, english, {format_arg(args)...});
        return kExitFailed;
    }
    template <class... T>
    void note_key(const char* key, const char* english, T... args) const {
        say_key(key, english, {format_arg(args)...});
    }
    // A text in two parts joined by "; " (a catalogue text holds no ';'): the arguments
    // are the first part's, the second (`tail`) is shown as it stands.
    template <class... T>
    int fail_keys(const char* key, const char* english, const char* tailKey, const char* tailEnglish, T... args) const {
        say_key(key, english, {format_arg(args)...}, tailKey, tailEnglish);
        return kExitFailed;
    }
    template <class... T>
    void note_keys(const char* key, const char* english, const char* tailKey, const char* tailEnglish,
                   T... args) const {
        say_key(key, english, {format_arg(args)...}, tailKey, tailEnglish);
    }

private:
    void vsay(const char* format, va_list list) const;
    void say_key(const char* key, const char* english, std::initializer_list<FormatArg> args,
                 const char* tailKey = nullptr, const char* tailEnglish = nullptr) const;
    void print(const char* text) const;
    const std::vector<std::string>& diskNames_;
    install::Session* session_;
    disk::DiskTable* disks_;
    std::string subject_;
};

using CommandRun = int (*)(Invocation& call);

enum : unsigned {
    // A plain file tool (the archive tool): runs at once in the user's directory, without
    // the start-up, the disks or the configuration.
    kPlainTool = 1,
    // Changes a disk or the program's files: the start-up merges the update file and the
    // configuration is saved at the end. Other commands only read and write no file.
    kChangesThings = 2,
};

// Written with designated initializers; what is left out takes its default:
//   const cli::Command disks_command = {.name = "disks", .run = run, .summary = "...",
//                                         .options = options};
struct Command {
    const char* name = nullptr;
    CommandRun run = nullptr;           // null for a command with subcommands
    const char* summary = "";           // one line for `setup --help`
    const Option* options = nullptr;    // ends with kEndOfOptions; null for none
    const char* operands = "";          // the words after the options in usage: "FILE NAME SOURCE"
    int min_operands = 0, max_operands = 0;
    unsigned flags = 0;
    const Command* const* subcommands = nullptr;  // null-terminated; the first word picks one
    const char* details = nullptr;      // further lines of the command's --help
    // Checks that need more than one word (an option that wants an operand); a reason
    // (without "setup: ...") for a usage error in the language of `texts`, or an empty text.
    std::string (*check)(const Args& args, const config::Catalogues& texts) = nullptr;
};

// Checks the words of a command (words[0] is its name). For a command with subcommands the
// next word picks one; *chosen is the command that runs (or whose help is asked for).
// Returns kExitOk, or kExitUsage with a one-line reason in *error ("setup: ...", the
// program's own name in front).
// `isProgramOption` tells an option of setup itself (--dir, --disk, ...) given after the
// command, so that the reason can say where it belongs.
// `program` is the name the reason starts with; the reason is in the language of `texts`.
int parse_command_words(const config::Catalogues& texts, const std::string& program, const Command& command,
                        const std::vector<std::string>& words, Args* args, const Command** chosen, std::string* error,
                        bool (*isProgramOption)(const std::string& name) = nullptr);

// The catalogue key of the help of a command as the user names it ("backup add" gives
// "Help.backup.add"), of its further lines (`part` "more") or of one of its options
// (`part` the option's name without its dashes, "index").
std::string help_key(const std::string& who, const std::string& part = "");
// The catalogue's text for `key` in UTF-8, or `english` where the catalogue has none (a
// language not translated yet, a test without catalogue).
std::string help_text(const config::Catalogues& texts, const std::string& key, const char* english);
// The keys (with the built-in English) of every help text a command and its subcommands
// show, for the catalogues' checks.
void collect_help_keys(const Command& command, const std::string& who,
                       std::vector<std::pair<std::string, std::string>>* out);
// The same for the words every help text is framed with ("usage:", "options:", ...).
void collect_frame_keys(std::vector<std::pair<std::string, std::string>>* out);

// The usage line, options and exit statuses of a command, as `setup CMD --help` prints it
// (`program` the name it was started by).
std::string command_help(const config::Catalogues& texts, const Command& command, const std::string& who,
                         const std::string& program);

// Runs a command whose words have been checked; a question that nobody could answer on
// the terminal makes a success a failure.
int run_checked(const Command& chosen, const Args& args, const RunWith& with);

// Parses and runs a command; prints usage errors and help like the program does. For
// tests and for the main sequence's plain tools; the overload with a port alone runs it
// without a session, its paths as given.
int run_command_words(const Command& command, const std::vector<std::string>& words,
                      const RunWith& with);
int run_command_words(const Command& command, const std::vector<std::string>& words,
                      UserPort& user);

// One parser for the numbers of the command line: decimal digits only, from min to max.
bool parse_number(const std::string& text, long min, long max, long* out);

// The name the program was started under, from its argv[0] ("setup", or "varek-setup" when
// installed): what config::Places::name holds for the run.
std::string program_name_of(const char* argv0);

// `text` with its control bytes (a terminal escape in a file name) written as \xHH, so that
// no message can drive the terminal; newlines and tabs are kept when `lines` is true.
std::string printable(const std::string& text, bool lines = false);
// "NAME: TEXT" on standard error (NAME the program's name, `program`), its control bytes
// escaped.
void report(const std::string& program, const char* format, ...) __attribute__((format(printf, 2, 3)));
// The catalogue's text of `key` formatted with the arguments, in UTF-8; `english` where the
// catalogue has none or its text does not take these arguments.
std::string keyed_text(const config::Catalogues& texts, const char* key, const char* english,
                       std::initializer_list<FormatArg> args);
template <class... T>
std::string keyed(const config::Catalogues& texts, const char* key, const char* english, T... args) {
    return keyed_text(texts, key, english, {format_arg(args)...});
}
// report() in the user's language.
template <class... T>
void report_key(const config::Catalogues& texts, const std::string& program, const char* key, const char* english,
                T... args) {
    report(program, "%s", keyed(texts, key, english, args...).c_str());
}


}  // namespace cli
