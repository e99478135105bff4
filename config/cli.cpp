#include "config/cli.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "config/catalog.h"
#include "config/result.h"
#include "config/user_port.h"
#include "platform/hostio.h"

namespace cli {

namespace {

bool takes_value(const Option& o) { return o.kind != OptionKind::kFlag; }

// Compares whole words, case included: "0|1" accepts "0" and "1" but not "0|1". A null list
// accepts nothing.
bool choice_ok(const char* words, const std::string& v) {
    const char* p = words;
    while (p && *p) {
        const char* bar = strchr(p, '|');
        size_t n = bar ? size_t(bar - p) : strlen(p);
        if (n == v.size() && v.compare(0, n, p, n) == 0) return true;
        p = bar ? bar + 1 : nullptr;
    }
    return false;
}

std::string expected(const config::Catalogues& texts, const Option& o) {
    if (o.kind == OptionKind::kNumber) return keyed(texts, "CLI.range", "a number from %ld to %ld", o.min, o.max);
    const std::string either = " " + keyed(texts, "CLI.or", "or") + " ";
    std::string s;
    for (const char* p = o.value; *p; ++p) s += *p == '|' ? either : std::string(1, *p);
    return s;
}

std::string usage_words(const Command& c) {
    std::string s;
    for (const Option* o = c.options; o && o->name; ++o) {
        s += o->required ? " " : " [";
        s += o->name;
        if (takes_value(*o)) s += std::string(" ") + o->value;
        if (!o->required) s += "]";
    }
    if (c.operands && *c.operands) s += std::string(" ") + c.operands;
    return s;
}

}  // namespace

std::string program_name_of(const char* argv0) {
    if (!argv0 || !*argv0) return "setup";
    const char* slash = strrchr(argv0, '/');
    const std::string name = slash ? slash + 1 : argv0;
    return name.empty() ? "setup" : name;
}

std::string printable(const std::string& text, bool lines) {
    std::string out;
    for (const char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 0x20 && u != 0x7F) || (lines && (c == '\n' || c == '\t'))) {
            out += c;
            continue;
        }
        char hex[5];
        snprintf(hex, sizeof hex, "\\x%02x", u);
        out += hex;
    }
    return out;
}

void report(const std::string& program, const char* format, ...) {
    char text[4096];
    va_list list;
    va_start(list, format);
    vsnprintf(text, sizeof text, format, list);
    va_end(list);
    fprintf(stderr, "%s: %s\n", program.c_str(), printable(text).c_str());
}
std::string keyed_text(const config::Catalogues& texts, const char* key, const char* english,
                       std::initializer_list<FormatArg> args) {
    return catalog_format(texts, key, english, args.begin(), int(args.size()));
}


void Args::make_paths_absolute(const config::Places& places) {
    for (Given& g : given_)
        if (g.option->kind == OptionKind::kPath) g.value = places.user_path(g.value);
}

bool parse_number(const std::string& text, long min, long max, long* out) {
    // Eighteen digits fit a 64-bit long, so the sum below cannot overflow there. Signs are refused
    // as non-digits, and *out stays untouched on failure.
    if (text.empty() || text.size() > 18) return false;
    long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v < min || v > max) return false;
    *out = v;
    return true;
}

// ---- Args ----------------------------------------------------------------------------------

const Args::Given* Args::find(const char* name) const {
    // Searching from the end lets the last repeat win: "--index 1 --index 2" gives 2.
    for (auto it = given_.rbegin(); it != given_.rend(); ++it)
        if (strcmp(it->option->name, name) == 0) return &*it;
    return nullptr;
}

bool Args::has(const char* name) const { return find(name) != nullptr; }

long Args::number(const char* name, long fallback) const {
    const Given* g = find(name);
    // An option of another kind was stored with number 0, so asking for it here gives 0, not the
    // fallback.
    return g ? g->number : fallback;
}

std::string Args::text(const char* name, const char* fallback) const {
    const Given* g = find(name);
    // The fallback must not be null, as it becomes a std::string. A flag that was given yields
    // empty text.
    return g ? g->value : std::string(fallback);
}

// ---- parsing -------------------------------------------------------------------------------

int parse_command_words(const config::Catalogues& texts, const std::string& program, const Command& command,
                        const std::vector<std::string>& words, Args* args, const Command** chosen, std::string* error,
                        bool (*isProgramOption)(const std::string& name)) {
    *args = Args{};
    const Command* c = &command;
    args->who_ = command.name;
    size_t i = 1;
    auto fail = [&](const std::string& why) {
        *error = program + ": " +
                 printable(keyed(texts, "CLI.usage", "%s: %s (see '%s %s --help')", args->who_, why, program, args->who_));
        return kExitUsage;
    };
    if (c->subcommands) {
        if (words.size() < 2) return fail(keyed(texts, "CLI.nocommand", "a command is missing"));
        const std::string& w = words[1];
        if (w == "--help" || w == "-h" || w == "help") {
            args->help_ = true;
            *chosen = c;
            return kExitOk;
        }
        const Command* sub = nullptr;
        for (const Command* const* s = c->subcommands; *s; ++s)
            if (w == (*s)->name) sub = *s;
        if (!sub) return fail(keyed(texts, "CLI.unknownsub", "unknown command '%s'", w));
        c = sub;
        args->who_ += std::string(" ") + sub->name;
        i = 2;
    }
    *chosen = c;
    bool options_end = false;
    for (; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (options_end || w.size() < 2 || w[0] != '-') {
            args->operands_.push_back(w);
            continue;
        }
        if (w == "--") {
            options_end = true;
            continue;
        }
        if (w == "--help" || w == "-h") {
            args->help_ = true;
            return kExitOk;
        }
        std::string name = w, value;
        bool inline_value = false;
        const Option* option = nullptr;
        if (w[1] == '-') {
            if (std::string::size_type eq = w.find('='); eq != std::string::npos) {
                name = w.substr(0, eq);
                value = w.substr(eq + 1);
                inline_value = true;
            }
            for (const Option* o = c->options; o && o->name; ++o)
                if (name == o->name) option = o;
        } else if (w.size() == 2) {
            for (const Option* o = c->options; o && o->name; ++o)
                if (o->short_name == w[1]) option = o;
        }
        if (!option) {
            if (isProgramOption && isProgramOption(name))
                return fail(keyed(texts, "CLI.globalafter", "'%s' is an option of setup itself: give it before '%s'", name,
                                  args->who_));
            return fail(keyed(texts, "CLI.unknownopt", "unknown option '%s'", w));
        }
        if (!takes_value(*option)) {
            if (inline_value) return fail(keyed(texts, "CLI.novalue", "option '%s' takes no value", name));
            args->given_.push_back({option, std::string(), 0});
            continue;
        }
        if (!inline_value) {
            if (i + 1 >= words.size()) return fail(keyed(texts, "CLI.needsvalue", "option '%s' needs a value", name));
            value = words[++i];
        }
        long number = 0;
        bool ok = true;
        switch (option->kind) {
        case OptionKind::kNumber:
            ok = parse_number(value, option->min, option->max, &number);
            break;
        case OptionKind::kChoice:
            ok = choice_ok(option->value, value);
            break;
        case OptionKind::kPath:
            ok = !value.empty();
            break;
        default:
            break;
        }
        if (!ok) {
            std::string shown = option->kind == OptionKind::kPath ? std::string() : value;
            return fail(keyed(texts, "CLI.badvalue", "bad value '%s' for '%s' (expected %s)", shown, name, expected(texts, *option)));
        }
        args->given_.push_back({option, value, number});
    }
    for (const Option* o = c->options; o && o->name; ++o)
        if (o->required && !args->find(o->name)) return fail(keyed(texts, "CLI.needed", "%s is needed", o->name));
    const int n = int(args->operands_.size());
    if (n > c->max_operands)
        return fail(keyed(texts, "CLI.unexpected", "unexpected word '%s'", args->operands_[size_t(c->max_operands)]));
    if (n < c->min_operands)
        return fail(keyed(texts, "CLI.wanted", "%s expected",
                          c->operands && *c->operands ? std::string(c->operands) : keyed(texts, "CLI.aword", "a word")));
    if (c->check) {
        const std::string why = c->check(*args, texts);
        if (!why.empty()) return fail(why);
    }
    return kExitOk;
}

// ---- help ----------------------------------------------------------------------------------

std::string help_key(const std::string& who, const std::string& part) {
    std::string key = "Help." + who;
    std::replace(key.begin(), key.end(), ' ', '.');
    if (!part.empty()) key += "." + part;
    return key;
}

std::string help_text(const config::Catalogues& texts, const std::string& key, const char* english) {
    return catalog_text(texts, key.c_str(), english);
}

namespace {

std::string option_part(const Option& o) { return std::string(o.name).substr(2); }

// The frame of every help text.
const char* const kUsage = "usage:";
const char* const kCommands = "commands:";
const char* const kOptions = "options:";
const char* const kThisHelp = "this help";
const char* const kOneCommand = "describes one command.";
const char* const kItself = "The options of setup itself (--dir, --disk, ...) come before";
const char* const kSee = "see";
const char* const kStatus = "exit status: 0 success, 1 a reported failure, 2 a usage error";
// The words that stand for what the user gives in a usage line.
const char* const kOptionsWord = "OPTIONS";
const char* const kCommandWord = "COMMAND";

}  // namespace

void collect_help_keys(const Command& c, const std::string& who,
                       std::vector<std::pair<std::string, std::string>>* out) {
    out->push_back({help_key(who), c.summary ? c.summary : ""});
    if (c.details) out->push_back({help_key(who, "more"), c.details});
    for (const Option* o = c.options; o && o->name; ++o) out->push_back({help_key(who, option_part(*o)), o->help});
    for (const Command* const* sub = c.subcommands; sub && *sub; ++sub)
        collect_help_keys(**sub, who + " " + (*sub)->name, out);
}

void collect_frame_keys(std::vector<std::pair<std::string, std::string>>* out) {
    for (const auto& [k, v] : {std::pair{"usage", kUsage}, {"commands", kCommands}, {"options", kOptions},
                               {"help", kThisHelp}, {"one", kOneCommand}, {"itself", kItself},
                               {"see", kSee}, {"status", kStatus}, {"optionsword", kOptionsWord},
                               {"commandword", kCommandWord}})
        out->push_back({"Help.frame." + std::string(k), v});
}

std::string command_help(const config::Catalogues& texts, const Command& c, const std::string& who,
                         const std::string& program) {
    auto frame = [&texts](const char* k, const char* english) {
        return help_text(texts, std::string("Help.frame.") + k, english);
    };
    const bool plain = c.flags & kPlainTool;
    const std::string command = frame("commandword", kCommandWord);
    std::string s = frame("usage", kUsage) + " " + program + " " +
                    (plain ? std::string() : "[" + frame("optionsword", kOptionsWord) + "] ") + who;
    const std::string summary = help_text(texts, help_key(who), c.summary);
    if (c.subcommands) {
        s += " " + command + " ...\n";
        if (!summary.empty()) s += summary + "\n";
        s += "\n" + frame("commands", kCommands) + "\n";
        size_t width = 0;
        std::vector<std::string> heads;
        for (const Command* const* sub = c.subcommands; *sub; ++sub) {
            heads.push_back(std::string((*sub)->name) + usage_words(**sub));
            width = std::max(width, heads.back().size());
        }
        size_t k = 0;
        for (const Command* const* sub = c.subcommands; *sub; ++sub, ++k) {
            std::string head = heads[k];
            s += "  " + head;
            if (head.size() > 40) s += "\n" + std::string(44, ' ');
            else s += std::string(std::min(width, size_t(40)) + 2 - head.size(), ' ');
            s += help_text(texts, help_key(who + " " + (*sub)->name), (*sub)->summary) + "\n";
        }
        s += "\n'" + program + " " + who + " " + command + " --help' " + frame("one", kOneCommand) + "\n";
    } else {
        s += usage_words(c) + "\n";
        if (!summary.empty()) s += summary + "\n";
        s += "\n" + frame("options", kOptions) + "\n";
        std::vector<std::string> heads;
        size_t width = 10;
        for (const Option* o = c.options; o && o->name; ++o) {
            std::string h = o->short_name ? std::string("-") + o->short_name + ", " : std::string();
            h += o->name;
            if (takes_value(*o)) h += std::string(" ") + o->value;
            heads.push_back(h);
            width = std::max(width, h.size());
        }
        size_t k = 0;
        for (const Option* o = c.options; o && o->name; ++o, ++k)
            s += "  " + heads[k] + std::string(width + 2 - heads[k].size(), ' ') +
                 help_text(texts, help_key(who, option_part(*o)), o->help) + "\n";
        s += "  -h, --help" + std::string(width - 8, ' ') + frame("help", kThisHelp) + "\n";
    }
    if (c.details) s += "\n" + help_text(texts, help_key(who, "more"), c.details);
    if (!plain && !c.subcommands)
        s += "\n" + frame("itself", kItself) + " '" + who + "': " + frame("see", kSee) + " '" + program +
             " --help'.\n";
    s += "\n" + frame("status", kStatus) + "\n";
    return s;
}

int run_command_words(const Command& command, const std::vector<std::string>& words, UserPort& user) {
    const config::Places nowhere;
    const std::vector<std::string> noNames;
    return run_command_words(command, words, RunWith{user, nowhere, noNames});
}

int run_command_words(const Command& command, const std::vector<std::string>& words, const RunWith& with) {
    Args args;
    const Command* chosen = &command;
    std::string error;
    if (parse_command_words(with.user.catalogues(), with.places.name, command, words, &args, &chosen, &error) !=
        kExitOk) {
        fprintf(stderr, "%s\n", error.c_str());
        return kExitUsage;
    }
    if (args.help_asked()) {
        fputs(command_help(with.user.catalogues(), *chosen, args.who(), with.places.name).c_str(), stdout);
        return kExitOk;
    }
    return run_checked(*chosen, args, with);
}

int exit_status(const Result& result) { return result.ok() ? kExitOk : kExitFailed; }

int run_checked(const Command& chosen, const Args& given, const RunWith& with) {
    Args args = given;
    args.make_paths_absolute(with.places);
    UserPort& user = with.user;
    Invocation call(args, with);
    call.about("");
    int status = chosen.run ? chosen.run(call) : kExitUsage;
    if (user.question_refused() && status == kExitOk) status = kExitFailed;
    // Long work stopped by SIGINT or SIGTERM ends as a shell expects of that signal.
    const int sig = hostio::interrupt_signal();
    if (sig && status != kExitOk) {
        call.note_key("CLI.stopped", "stopped by %s", hostio::signal_name(sig));
        status = 128 + sig;
    }
    return status;
}

// ---- Invocation ----------------------------------------------------------------------------

void Invocation::about(const std::string& subject) {
    // An empty subject is stored as empty, and vsay then falls back to the command name just as
    // the port does here.
    subject_ = subject;
    user.set_subject((subject.empty() ? args.who() : subject).c_str());
}

void Invocation::about_disk(int index) {
    if (index >= 0 && size_t(index) < diskNames_.size())
        about(keyed(user.catalogues(), "CLI.subject.named", "disk %d (%s)", index, diskNames_[size_t(index)]));
    else
        about(keyed(user.catalogues(), "CLI.subject", "disk %d", index));
}

install::Session& Invocation::session() const {
    // A plain tool has no session; a command that needs one and runs without it is a
    // fault of the program, not of the user.
    if (!session_) {
        fprintf(stderr, "%s: %s: runs without its session\n", places.name.c_str(), args.who().c_str());
        abort();
    }
    return *session_;
}

disk::DiskTable& Invocation::disks() const {
    if (!disks_) {
        fprintf(stderr, "%s: %s: runs without a disk table\n", places.name.c_str(), args.who().c_str());
        abort();
    }
    return *disks_;
}

std::string Invocation::disk_name(int index) const {
    return index >= 0 && size_t(index) < diskNames_.size() ? diskNames_[size_t(index)] : std::string();
}

void Invocation::vsay(const char* format, va_list list) const {
    char text[4096];
    vsnprintf(text, sizeof text, format, list);
    print(text);
}

void Invocation::say_key(const char* key, const char* english, std::initializer_list<FormatArg> args,
                         const char* tailKey, const char* tailEnglish) const {
    const std::string text = keyed_text(user.catalogues(), key, english, args);
    if (!tailKey) {
        print(text.c_str());
        return;
    }
    print((text + "; " + catalog_text(user.catalogues(), tailKey, tailEnglish)).c_str());
}

void Invocation::print(const char* text) const {
    fprintf(stderr, "%s: %s: %s\n", places.name.c_str(), printable(subject_.empty() ? args.who() : subject_).c_str(),
            printable(text).c_str());
}

// Returns the failure status so that a command can report and leave in one statement.
int Invocation::fail(const char* format, ...) const {
    va_list list;
    va_start(list, format);
    vsay(format, list);
    va_end(list);
    return kExitFailed;
}

void Invocation::note(const char* format, ...) const {
    va_list list;
    va_start(list, format);
    vsay(format, list);
    va_end(list);
}

}  // namespace cli
