/*
 * Derives help material from the CLI11 command tree, so that it follows the registered commands
 * without a second list to maintain. One recursive walk over the visible commands feeds the bash
 * and fish generators and the man-page writer, and all of them share the same filters for hidden
 * commands and options. For a failed parse, separate functions look at the raw arguments to find
 * an unknown word or a near miss by edit distance. The two commands registered at the end read the
 * tree when their callbacks run, so they also see commands added after them.
 */
#include "app/command_tree.h"

#include <algorithm>
#include <fstream>
#include <functional>

#include <fmt/core.h>

#include "app/commands.h"

namespace arcon::app {

namespace {

// Edit distance with adjacent transpositions ("pubish" is one from "publish", "lsit" one from "list").
size_t Distance(std::string_view a, std::string_view b) {
    // Cell d[i][j] holds the distance between the first i characters of a and the first j of b.
    // The first row and column are pure insertions or deletions, so an empty word is as far away
    // as the other word is long.
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two swapped neighbours cost one step from the cell two back on both axes. For "lsit"
            // and "list", d[3][3] becomes d[1][1] + 1 = 1, and the matching "t" keeps it at 1. The
            // tests on i and j keep the indexes from going below zero.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// The closest candidate within a small distance, or none.
std::optional<std::string> Closest(std::string_view word, const std::vector<std::string>& candidates) {
    std::optional<std::string> best;
    // One more than the largest distance accepted, because the comparison below is strict. A word
    // of 7 characters gives max(2, 2) + 1 = 3, so up to 2 edits pass; one of 12 gives 5, so up to
    // 4 pass. Among equally close candidates the first one stays.
    size_t bestDistance = std::max<size_t>(2, word.size() / 3) + 1;
    for (const std::string& c : candidates) {
        // An exact match means the word is not mistyped, so there is no suggestion even if an
        // earlier candidate was close.
        if (c == word) return std::nullopt;
        const size_t d = Distance(word, c);
        if (d < bestDistance) {
            bestDistance = d;
            best = c;
        }
    }
    return best;
}

// Leaves out options in the empty group, which is how CLI11 hides them. Positionals are kept, so
// callers that want named options have to skip them.
std::vector<const CLI::Option*> Options(const CLI::App& command) {
    std::vector<const CLI::Option*> out;
    for (const CLI::Option* o : command.get_options())
        if (!o->get_group().empty()) out.push_back(o);
    return out;
}

// Long and short names, with their dashes.
std::vector<std::string> OptionNames(const CLI::App& command) {
    std::vector<std::string> names;
    for (const CLI::Option* o : Options(command)) {
        if (o->get_positional()) continue;
        for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
        for (const std::string& s : o->get_snames()) names.push_back("-" + s);
    }
    return names;
}

// Options a command accepts: its own, and its parents' where it passes unknown ones on.
std::vector<std::string> AcceptedOptionNames(const CLI::App& command) {
    std::vector<std::string> names = OptionNames(command);
    const CLI::App* c = &command;
    // The climb stops at the first command without fallthrough, because CLI11 would not pass an
    // unknown option further up from there. Names found at more than one level appear more than
    // once in the result.
    while (c->get_parent() != nullptr && c->get_fallthrough()) {
        c = c->get_parent();
        for (std::string& n : OptionNames(*c)) names.push_back(std::move(n));
    }
    return names;
}

// Visits a parent before its children. A hidden sub-command is skipped together with everything
// below it, but the command passed in is visited without that test.
void Walk(const CLI::App& command, const std::function<void(const CLI::App&)>& visit) {
    visit(command);
    for (const CLI::App* sub : VisibleSubcommands(command)) Walk(*sub, visit);
}

// The words after "arcon" that select the command: "vws stats save".
std::string Words(const CLI::App& command) {
    std::string path = CommandPath(command);
    // Relies on the root being named "arcon": five letters plus a space make the six characters
    // removed. "arcon vws list" gives "vws list", and the root alone, with a path of length 5,
    // gives an empty string.
    return path.size() > 5 ? path.substr(6) : std::string();
}

std::string Roff(std::string_view text) {
    std::string out;
    for (char c : text) {
        // A backslash starts a roff escape, and a plain hyphen may be typeset as a typographic
        // one, which would spoil options copied from the page.
        if (c == '\\')
            out += "\\e";
        else if (c == '-')
            out += "\\-";
        else
            out += c;
    }
    // A dot or an apostrophe at the start of a line marks a roff request, so text beginning with
    // one would vanish from the page. The zero-width \& makes it ordinary text.
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

std::string OptionSynopsis(const CLI::Option& o) {
    std::vector<std::string> parts;
    for (const std::string& s : o.get_snames()) parts.push_back("\\fB\\-" + Roff(s) + "\\fR");
    for (const std::string& l : o.get_lnames()) parts.push_back("\\fB\\-\\-" + Roff(l) + "\\fR");
    std::string text;
    for (size_t i = 0; i < parts.size(); ++i) text += (i ? ", " : "") + parts[i];
    // An expected maximum of zero marks a flag, which takes no value. Anything else gets its type
    // name in italics after the option names.
    if (o.get_expected_max() != 0) text += " \\fI" + Roff(o.get_type_name()) + "\\fR";
    return text;
}

std::string ManPage(const CLI::App& command, std::string_view version) {
    const std::string path = CommandPath(command);
    std::string name = path;
    // Man pages are looked up by a single word, so "arcon vws list" becomes "arcon-vws-list".
    // WriteManPages builds its file names by the same replacement, and the two have to agree.
    std::replace(name.begin(), name.end(), ' ', '-');
    std::string upper = name;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string page;
    // The date field is left empty, so the page depends on the command tree and the version alone
    // and two builds of the same state give the same text.
    page += fmt::format(".TH {} 1 \"\" \"arcon {}\" \"arcon manual\"\n", Roff(upper), Roff(version));
    page += ".SH NAME\n" + Roff(name) + " \\- " + Roff(command.get_description()) + "\n";
    page += ".SH SYNOPSIS\n.B " + Roff(path) + "\n";
    std::string positionals;
    // Optional arguments go in square brackets and required ones stand bare. The collected string
    // also decides below whether the page gets an ARGUMENTS section.
    for (const CLI::Option* o : Options(command))
        if (o->get_positional())
            positionals += " " + std::string(o->get_required() ? "" : "[") + "\\fI" + Roff(o->get_name()) +
                           "\\fR" + (o->get_required() ? "" : "]");
    page += "[\\fIOPTIONS\\fR]" + positionals;
    if (!VisibleSubcommands(command).empty()) page += " \\fICOMMAND\\fR";
    page += "\n.SH DESCRIPTION\n" + Roff(command.get_description()) + "\n";
    if (!positionals.empty()) {
        page += ".SH ARGUMENTS\n";
        for (const CLI::Option* o : Options(command))
            if (o->get_positional())
                page += ".TP\n\\fI" + Roff(o->get_name()) + "\\fR\n" + Roff(o->get_description()) + "\n";
    }
    page += ".SH OPTIONS\n";
    for (const CLI::Option* o : Options(command))
        if (!o->get_positional())
            page += ".TP\n" + OptionSynopsis(*o) + "\n" + Roff(o->get_description()) + "\n";
    // The parent's options are referred to, not listed again. Only the direct parent is named,
    // even where fallthrough reaches further up.
    if (command.get_parent() != nullptr && command.get_fallthrough())
        page +=
            ".PP\nThe options of \\fB" + Roff(CommandPath(*command.get_parent())) + "\\fR apply as well.\n";
    const auto subs = VisibleSubcommands(command);
    if (!subs.empty()) {
        page += ".SH COMMANDS\n";
        for (const CLI::App* sub : subs) {
            std::string subPage = CommandPath(*sub);
            std::replace(subPage.begin(), subPage.end(), ' ', '-');
            page += ".TP\n\\fB" + Roff(sub->get_name()) + "\\fR\n" + Roff(sub->get_description()) +
                    " (see \\fB" + Roff(subPage) + "\\fR(1))\n";
        }
    }
    page += ".SH EXIT STATUS\n0 on success, 1 when the command failed, 2 for a usage error.\n";
    if (command.get_parent() != nullptr) page += ".SH SEE ALSO\n\\fBarcon\\fR(1)\n";
    return page;
}

// Inside single quotes a shell expands nothing, so the quote itself is the one character to treat:
// it closes the string, adds an escaped quote and opens a new one. The word don't becomes
// 'don'\''t'.
std::string ShellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Builds two case tables in one walk. The first turns the words typed so far into a command path,
// and the second turns that path into the words to offer. For "arcon vws list" the loop in the
// script sets the path to "vws", then to "vws list". An option in between matches no entry, so the
// path stays where it was.
std::string BashScript(const CLI::App& root) {
    std::string paths, words;
    Walk(root, [&](const CLI::App& c) {
        std::vector<std::string> all;
        for (const CLI::App* sub : VisibleSubcommands(c)) all.push_back(sub->get_name());
        for (std::string& n : AcceptedOptionNames(c)) all.push_back(std::move(n));
        std::string list;
        std::vector<std::string> seen;
        for (const std::string& w : all) {
            // A command and its parents can share names such as --help, so repeats are dropped
            // while the order is kept: sub-commands first, then own options, then inherited ones.
            if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
            seen.push_back(w);
            list += (list.empty() ? "" : " ") + w;
        }
        const std::string key = Words(c);
        words += fmt::format("        {}) words={} ;;\n", ShellQuote(key), ShellQuote(list));
        // Each entry sets the path to the very words it matched. At the root the key is empty, so
        // the sub-command name stands without a leading space, as the script builds it.
        for (const CLI::App* sub : VisibleSubcommands(c))
            paths += fmt::format("            {}) path={} ;;\n",
                                 ShellQuote(key.empty() ? sub->get_name() : key + " " + sub->get_name()),
                                 ShellQuote(key.empty() ? sub->get_name() : key + " " + sub->get_name()));
    });
    return "# bash completion for arcon (generated from its command tree)\n"
           "_arcon() {\n"
           "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" path=\"\" words=\"\" i next\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        next=\"${path:+$path }${COMP_WORDS[i]}\"\n"
           "        case \"$next\" in\n" +
           paths +
           "        esac\n"
           "    done\n"
           "    case \"$path\" in\n" +
           words +
           "    esac\n"
           "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "}\n"
           "complete -o default -F _arcon arcon\n";
}

std::string FishScript(const CLI::App& root) {
    // The -f turns off file names for arcon as a whole; options that take a value bring them back
    // below with -F.
    std::string out = "# fish completion for arcon (generated from its command tree)\ncomplete -c arcon -f\n";
    Walk(root, [&](const CLI::App& c) {
        // The command is selected when every word of its path was typed.
        std::string condition;
        std::vector<const CLI::App*> chain;
        // The loop stops before the root, so the chain is empty for the root alone. It runs from
        // the command upwards, which does no harm because the conditions are joined with "and".
        for (const CLI::App* p = &c; p->get_parent() != nullptr; p = p->get_parent()) chain.push_back(p);
        if (chain.empty()) {
            condition = "__fish_use_subcommand";
        } else {
            for (const CLI::App* p : chain)
                condition += (condition.empty() ? "" : "; and ") +
                             std::string("__fish_seen_subcommand_from ") + ShellQuote(p->get_name());
        }
        for (const CLI::App* sub : VisibleSubcommands(c))
            out += fmt::format("complete -c arcon -n {} -a {} -d {}\n", ShellQuote(condition),
                               ShellQuote(sub->get_name()), ShellQuote(sub->get_description()));
        for (const CLI::Option* o : Options(c)) {
            if (o->get_positional()) continue;
            std::string line = "complete -c arcon -n " + ShellQuote(condition);
            for (const std::string& l : o->get_lnames()) line += " -l " + ShellQuote(l);
            for (const std::string& s : o->get_snames()) line += " -s " + ShellQuote(s);
            // -r tells fish that the option needs an argument, and -F allows file names for it in
            // spite of the general -f. Flags get neither.
            if (o->get_expected_max() != 0) line += " -r -F";
            line += " -d " + ShellQuote(o->get_description());
            out += line + "\n";
        }
    });
    return out;
}

}  // namespace

std::string CommandPath(const CLI::App& command) {
    std::vector<std::string> names;
    // Names are gathered from the command up to the root and then joined in reverse.
    for (const CLI::App* c = &command; c != nullptr; c = c->get_parent()) names.push_back(c->get_name());
    std::string path;
    for (auto it = names.rbegin(); it != names.rend(); ++it) path += (path.empty() ? "" : " ") + *it;
    return path;
}

std::vector<const CLI::App*> VisibleSubcommands(const CLI::App& command) {
    // The filter overload looks at all declared sub-commands, so the result does not depend on
    // what was parsed.
    return command.get_subcommands([](const CLI::App* a) { return !a->get_group().empty(); });
}

CLI::App* DeepestSelected(CLI::App& root) {
    CLI::App* c = &root;
    while (true) {
        // Without a filter CLI11 returns the sub-commands chosen by the last parse. If none were
        // chosen, the root itself is the answer.
        auto selected = c->get_subcommands();
        if (selected.empty()) return c;
        c = selected.front();
    }
}

std::optional<std::string> Suggestion(const CLI::App& command, const std::vector<std::string>& args) {
    std::vector<std::string> subs;
    for (const CLI::App* sub : VisibleSubcommands(command)) subs.push_back(sub->get_name());
    const std::vector<std::string> options = AcceptedOptionNames(command);
    for (const std::string& arg : args) {
        if (arg.starts_with("--")) {
            // Cuts off an attached value, so "--dat=x" is compared as "--dat". Without an equals
            // sign find returns npos and the whole argument is kept.
            const std::string name = arg.substr(0, arg.find('='));
            if (std::find(options.begin(), options.end(), name) != options.end()) continue;
            if (auto near = Closest(name, options)) return fmt::format("did you mean '{}'?", *near);
        } else if (!arg.starts_with("-") && !subs.empty()) {
            // Words are compared with the sub-commands even if they are option values, and the
            // first near miss wins. A correctly typed sub-command yields nothing, and the search
            // goes on with the next argument.
            if (auto near = Closest(arg, subs))
                return fmt::format("did you mean '{} {}'?", CommandPath(command), *near);
        }
    }
    return std::nullopt;
}

std::optional<std::string> UnknownSubcommand(const CLI::App& command, const std::vector<std::string>& args) {
    if (VisibleSubcommands(command).empty()) return std::nullopt;
    // A command with positionals may take a free word as a value, so no word can be called unknown
    // there.
    if (!command.get_options([](const CLI::Option* o) { return o->get_positional(); }).empty())
        return std::nullopt;
    std::vector<const CLI::App*> chain;  // the root first, `command` last
    for (const CLI::App* c = &command; c != nullptr; c = c->get_parent()) chain.insert(chain.begin(), c);
    // Counts how many commands of the chain have been matched so far. For "arcon vws lsit" the
    // chain is arcon, vws: the word "vws" raises the depth to 2, and "lsit" then arrives with the
    // chain complete and is returned.
    size_t depth = 1;  // the root takes no word of its own
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--") return std::nullopt;
        // A lone "-" is not an option and falls through to be treated as a word.
        if (arg.size() > 1 && arg.starts_with("-")) {
            if (arg.find('=') != std::string::npos) continue;
            // The option is looked up from the root downwards, and the first command that knows it
            // decides whether the following argument is its value. A form with an equals sign
            // carries its value already and skips no further argument.
            for (const CLI::App* c : chain) {
                const CLI::Option* o = c->get_option_no_throw(arg);
                if (o != nullptr) {
                    if (o->get_expected_min() > 0) ++i;  // its value
                    break;
                }
            }
            continue;
        }
        if (depth < chain.size() && arg == chain[depth]->get_name()) {
            ++depth;
            continue;
        }
        // A word that doesn't fit before the whole chain was matched says nothing about this
        // command, so none is returned instead of a misleading name.
        return depth == chain.size() ? std::optional<std::string>(arg) : std::nullopt;
    }
    return std::nullopt;
}

Result<std::string> CompletionScript(const CLI::App& root, std::string_view shell) {
    if (shell == "bash") return BashScript(root);
    if (shell == "zsh")
        return "#compdef arcon\n# zsh completion for arcon: the bash one through zsh's bash completion "
               "layer\n"
               "autoload -U +X bashcompinit && bashcompinit\n" +
               BashScript(root);
    if (shell == "fish") return FishScript(root);
    return Fail(ErrorCode::Invalid,
                fmt::format("no completion for '{}': the shells are bash, zsh and fish", shell));
}

Result<std::vector<std::filesystem::path>> WriteManPages(const CLI::App& root,
                                                         const std::filesystem::path& dir,
                                                         std::string_view version) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Fail(ErrorCode::Io, fmt::format("{}: {}", dir.string(), ec.message()));
    std::vector<std::filesystem::path> written;
    std::optional<Error> failure;
    Walk(root, [&](const CLI::App& c) {
        // The walk can't be broken off from inside, so after the first failure the remaining
        // visits return at once. Pages written before it stay on disk.
        if (failure) return;
        std::string name = CommandPath(c);
        std::replace(name.begin(), name.end(), ' ', '-');
        const std::filesystem::path file = dir / (name + ".1");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << ManPage(c, version);
        // A failed open leaves the stream in a failed state too, so this one test covers both
        // opening and writing.
        if (!out) failure = Error(ErrorCode::Io, file.string() + ": cannot be written");
        written.push_back(file);
    });
    if (failure) return std::unexpected(*failure);
    return written;
}

void RegisterConventionCommands(CLI::App& app) {
    // CLI11 stores a reference to the string, and the callback runs after this function has
    // returned. The callback's copy of the shared pointer keeps the string alive, while the app is
    // captured by reference and has to outlive the parse.
    auto shell = std::make_shared<std::string>();
    CLI::App* completion =
        app.add_subcommand("completion", "Print the shell completion script for bash, zsh or fish");
    completion->add_option("SHELL", *shell, "bash, zsh or fish")
        ->required()
        ->check(CLI::IsMember({"bash", "zsh", "fish"}));
    completion->footer("Example: arcon completion bash > ~/.local/share/bash-completion/completions/arcon");
    completion->callback([&app, shell] {
        auto script = CompletionScript(app, *shell);
        if (!script) {
            fmt::print(stderr, "arcon completion: {}\n", script.error().message);
            ExitWith(kExitUsage);
        }
        fmt::print("{}", *script);
    });

    auto dir = std::make_shared<std::string>();
    CLI::App* man = app.add_subcommand("man-pages", "Write a man page for every command into a folder");
    // The empty group also keeps this command out of the completion scripts and the man pages, as
    // both go through VisibleSubcommands.
    man->group("");  // for the build, not for users
    man->add_option("DIR", *dir, "Folder")->required();
    man->callback([&app, dir] {
        auto written = WriteManPages(app, *dir, ARCON_VERSION);
        if (!written) {
            fmt::print(stderr, "arcon man-pages: {}\n", written.error().message);
            ExitWith(kExitFailure);
        }
    });
}

}  // namespace arcon::app
