#!/usr/bin/env python3
"""Makes the manual pages, the bash completion and the Markdown command-line
reference from the programs' --help.

  help_docs.py man-gui  OUT.1 VISTREL VERSION SUMMARY
  help_docs.py man-cli  OUT.1 VISTREL_CLI VERSION SUMMARY
  help_docs.py completion OUT VISTREL_CLI
  help_docs.py markdown OUT.md VISTREL_CLI VISTREL
  help_docs.py check-markdown DOC.md VISTREL_CLI VISTREL

The help texts are the one source: a command, option or exit code that --help
prints reaches the page and the completion at the next build. The Markdown
reference (docs/command-line.md) is kept in the sources, so it is made by its
own target, named in MARKDOWN_REFRESH, and check-markdown (a test) fails while
it differs from what the help makes.
"""

import difflib
import re
import subprocess
import sys

OPTION = re.compile(r"--[a-z0-9][a-z0-9-]*")
MARKDOWN_REFRESH = "cmake --build --preset default --target command_line_doc"


def run_help(program, *args):
    result = subprocess.run([program, *args, "--help"], capture_output=True, text=True,
                            check=False)
    what = " ".join([program, *args, "--help"])
    if result.returncode != 0 or not result.stdout.startswith("usage: "):
        sys.exit(f"help_docs: {what} gave exit status {result.returncode} and no usage text:\n"
                 f"{result.stdout}{result.stderr}")
    # The pages promise every exit code.
    if "\nExit status:" not in result.stdout:
        sys.exit(f"help_docs: {what} names no exit status")
    return result.stdout


class Help:
    """A help text: usage forms, then paragraphs and an exit status paragraph."""

    def __init__(self, text, program):
        lines = text.rstrip("\n").split("\n")
        self.forms = [lines[0][len("usage: "):].strip()]
        i = 1
        while i < len(lines) and lines[i][:1].isspace() and lines[i].strip():
            line = lines[i].strip()
            if line.split()[0] == program:
                self.forms.append(line)
            else:
                self.forms[-1] += " " + line
            i += 1
        self.usage_lines = lines[:i]  # as printed, aligned
        self.commands = []  # (name, summary) of a "commands:" block
        self.paragraphs = []
        self.exit_status = ""
        current = []
        in_commands = False
        for line in lines[i:]:
            stripped = line.strip()
            if not stripped:
                self._end(current)
                current, in_commands = [], False
            elif stripped == "commands:":
                self._end(current)
                current, in_commands = [], True
            elif in_commands:
                name, _, summary = stripped.partition(" ")
                self.commands.append((name, summary.strip()))
            else:
                # Hard-wrapped text: a sentence end followed by a capital or an
                # option starts a new paragraph.
                if current and current[-1].endswith(".") and \
                        (stripped[0].isupper() or stripped.startswith("--")):
                    self._end(current)
                    current = []
                current.append(stripped)
        self._end(current)

    def _end(self, lines):
        if not lines:
            return
        text = " ".join(lines)
        if text.startswith("Exit status:"):
            self.exit_status = text[len("Exit status:"):].strip()
        else:
            self.paragraphs.append(text)

    def options(self):
        found = []
        for text in self.forms + self.paragraphs:
            for option in OPTION.findall(text):
                if option not in found:
                    found.append(option)
        return found

    def option_arguments(self):
        """Option -> its argument as the usage names it (NAME, on|off, ...)."""
        arguments = {}
        for form in self.forms:
            words = re.sub(r"[][()]", " ", form).split()
            for word, following in zip(words, words[1:]):
                if OPTION.fullmatch(word) and not following.startswith("-") \
                        and following != "|":
                    arguments.setdefault(word, following.rstrip("."))
        return arguments


def roff_text(text):
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def roff_form(form, program):
    """A usage form: the program and its command in bold, then the options."""
    words = form.split(" ")
    head = [words.pop(0)]
    if head[0] == program and words and re.fullmatch(r"[a-z][a-z0-9-]*", words[0]):
        head.append(words.pop(0))
    # An option stays on one line with its argument, alternatives together.
    rest = re.sub(r"(--[a-z0-9-]+) (?=[A-Za-z])", "\\1\0", " ".join(words))
    rest = rest.replace(" | ", "\0|\0")
    lines = [f'.SY "{roff_text(" ".join(head))}"']
    if rest:
        lines.append(roff_text(rest).replace("\0", "\\ "))
    return lines + [".YS"]


def roff_paragraphs(help_text):
    out = []
    for paragraph in help_text.paragraphs:
        out += [".PP", roff_text(paragraph)]
    return out


def page_head(name, version, summary):
    return [
        f'.\\" Made from {name} --help at build time; edit the help text, not this page.',
        f'.TH {roff_text(name.upper())} 1 "" "Vistrel {version}" "User Commands"',
        # Unhyphenated and ragged, so that words and options read as in --help;
        # .YS restores hyphenation from HY.
        ".nr HY 0", ".nh", ".ad l",
        ".SH NAME", f"{roff_text(name)} \\- {roff_text(summary)}",
    ]


def man_gui(program, version, summary):
    help_text = Help(run_help(program), "vistrel")
    out = page_head("vistrel", version, summary)
    out.append(".SH SYNOPSIS")
    for form in help_text.forms:
        out += roff_form(form, "vistrel")
    out.append(".SH DESCRIPTION")
    out += roff_paragraphs(help_text)
    out += [".SH EXIT STATUS", roff_text(help_text.exit_status)]
    out += [".SH SEE ALSO", ".BR vistrel\\-cli (1)"]
    return out


def man_cli(program, version, summary):
    main = Help(run_help(program), "vistrel-cli")
    out = page_head("vistrel-cli", version, summary)
    out.append(".SH SYNOPSIS")
    for form in main.forms:
        out += roff_form(form, "vistrel-cli")
    out += [".SH DESCRIPTION", ".PP", "Commands:"]
    for name, summary_text in main.commands:
        out += [".TP", f".B {roff_text(name)}", roff_text(summary_text)]
    out.append(".SH COMMANDS")
    for name, summary_text in main.commands:
        command = Help(run_help(program, name), "vistrel-cli")
        out += [f'.SS "{roff_text(name)}"', roff_text(summary_text)]
        for form in command.forms:
            out += roff_form(form, "vistrel-cli")
        out += roff_paragraphs(command)
        out += [".PP", "\\fBExit status:\\fR " + roff_text(command.exit_status)]
    out += [".SH EXIT STATUS", roff_text(main.exit_status)]
    out += [".SH SEE ALSO", ".BR vistrel (1)"]
    return out


def completion_actions(help_text):
    """Bash case branches for the word after each option that takes a value."""
    branches, plain = [], []
    for option, argument in help_text.option_arguments().items():
        if "|" in argument:
            words = argument.replace("|", " ")
            branches.append(f"{option}) COMPREPLY=($(compgen -W '{words}' -- \"$cur\")); return ;;")
        elif argument == "FILE":
            branches.append(f"{option}) compopt -o filenames; "
                            "COMPREPLY=($(compgen -f -- \"$cur\")); return ;;")
        elif option == "--interface":
            branches.append(f"{option}) COMPREPLY=($(compgen -W \"$(ls /sys/class/net 2>/dev/null)\""
                            " -- \"$cur\")); return ;;")
        else:
            plain.append(option)
    if plain:
        branches.append(f"{'|'.join(plain)}) return ;;")
    return branches


def completion(program):
    main = Help(run_help(program), "vistrel-cli")
    names = [name for name, _ in main.commands]
    cases = []
    for name in names:
        command = Help(run_help(program, name), "vistrel-cli")
        options = command.options()
        if "--help" not in options:
            options.append("--help")
        cases += [f"        {name})",
                  f"            options='{' '.join(options)}'",
                  "            case $prev in"]
        cases += [f"                {branch}" for branch in completion_actions(command)]
        cases += ["            esac ;;"]
    return [
        "# bash completion for vistrel-cli, made from its --help at build time.",
        "_vistrel_cli()",
        "{",
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} options",
        "    if [[ $COMP_CWORD -eq 1 ]]; then",
        f"        COMPREPLY=($(compgen -W '{' '.join(names)} --help' -- \"$cur\"))",
        "        return",
        "    fi",
        "    case ${COMP_WORDS[1]} in",
        *cases,
        "        *) return ;;",
        "    esac",
        "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))",
        "}",
        "complete -F _vistrel_cli vistrel-cli",
    ]


# Characters that could start emphasis, links, HTML or tables in running text;
# "_" inside a word (VISTREL_PASSWORD) starts nothing.
MARKDOWN_SPECIAL = re.compile(r"([\\`*\[\]<>|~]|(?<![A-Za-z0-9])_|_(?![A-Za-z0-9]))")


def markdown_text(text):
    """Running text with its options as code and nothing read as markup."""
    out = []
    for i, part in enumerate(re.split(f"({OPTION.pattern})", text)):
        out.append(f"`{part}`" if i % 2 else MARKDOWN_SPECIAL.sub(r"\\\1", part))
    return "".join(out)


def markdown_help(help_text, body=()):
    """The usage as printed, then body (lines) and the paragraphs, then the exit status."""
    out = ["```text", *help_text.usage_lines, "```", "", *body]
    for paragraph in help_text.paragraphs:
        out += [markdown_text(paragraph), ""]
    out += ["**Exit status:** " + markdown_text(help_text.exit_status), ""]
    return out


def markdown(cli_program, gui_program):
    main_help = Help(run_help(cli_program), "vistrel-cli")
    out = [
        "<!-- Made from the programs' --help; edit the help texts, not this file. -->",
        "# Command-line reference",
        "",
        "The help texts of `vistrel-cli` and `vistrel`, as `--help` prints them; the",
        "manual pages `vistrel-cli(1)` and `vistrel(1)` are made from the same texts.",
        "After changing a help text, refresh this file with",
        "",
        "```",
        MARKDOWN_REFRESH,
        "```",
        "",
        "To try the commands on simulated cameras, see [the lab](lab.md).",
        "",
        "## vistrel-cli",
        "",
    ]
    table = ["| Command | What it does |", "|---|---|"]
    for name, summary_text in main_help.commands:
        table.append(f"| [{name}](#vistrel-cli-{name}) | {markdown_text(summary_text)} |")
    out += markdown_help(main_help, table + [""])
    for name, _ in main_help.commands:
        out += [f"### vistrel-cli {name}", ""]
        out += markdown_help(Help(run_help(cli_program, name), "vistrel-cli"))
    out += ["## vistrel", ""]
    out += markdown_help(Help(run_help(gui_program), "vistrel"))
    return out[:-1]


def check_markdown(doc_path, cli_program, gui_program):
    wanted = "\n".join(markdown(cli_program, gui_program)) + "\n"
    try:
        with open(doc_path, encoding="utf-8") as doc:
            kept = doc.read()
    except OSError as error:
        kept = ""
        print(f"help_docs: {error}", file=sys.stderr)
    if kept == wanted:
        return
    sys.stdout.writelines(difflib.unified_diff(
        kept.splitlines(keepends=True), wanted.splitlines(keepends=True),
        doc_path, "made from --help"))
    sys.exit(f"docs/command-line.md is out of date: run {MARKDOWN_REFRESH}")


def main():
    mode, out_path = sys.argv[1], sys.argv[2]
    if mode == "check-markdown":
        check_markdown(*sys.argv[2:5])
        return
    if mode == "man-gui":
        lines = man_gui(*sys.argv[3:6])
    elif mode == "man-cli":
        lines = man_cli(*sys.argv[3:6])
    elif mode == "completion":
        lines = completion(sys.argv[3])
    elif mode == "markdown":
        lines = markdown(sys.argv[3], sys.argv[4])
    else:
        sys.exit(f"help_docs: unknown mode {mode}")
    with open(out_path, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
