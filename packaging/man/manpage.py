#!/usr/bin/env python3
"""Writes a program's manual page: the hand-written page PAGE.in, with its line "%COMMANDS%" replaced by
the program's own help, that of every sub-command below it, walked through their "Subcommands:" lists.

    manpage.py PROGRAM NAME PAGE.in OUT
"""
import re
import subprocess
import sys


def roff(text):
    """Text as roff shows it literally: backslashes escaped, no line taken for a request."""
    lines = []
    for line in text.replace("\\", "\\e").splitlines():
        lines.append("\\&" + line if line.startswith((".", "'")) else line)
    return "\n".join(lines)


def help_of(program, name, words):
    result = subprocess.run([name, *words, "--help"], executable=program, capture_output=True, text=True,
                            env={"PATH": "/usr/bin:/bin", "LANG": "C.UTF-8", "COLUMNS": "100"})
    if result.returncode != 0:
        sys.exit(f"{name} {' '.join(words)} --help failed: {result.stderr}")
    return result.stdout.rstrip()


def subcommands(help_text):
    """The names in a help text's "Subcommands:" list."""
    names = []
    listing = False
    for line in help_text.splitlines():
        if line == "Subcommands:":
            listing = True
        elif listing and (match := re.match(r"^  (\S+)(\s|$)", line)):
            names.append(match.group(1))
        elif listing and line and not line.startswith(" "):
            listing = False
    return names


def command_sections(program, name, words=()):
    text = help_of(program, name, list(words))
    sections = []
    title = " ".join((name, *words))
    sections.append(f'.SS "{title}"\n.nf\n{roff(text)}\n.fi')
    for sub in subcommands(text):
        sections.extend(command_sections(program, name, (*words, sub)))
    return sections


def main():
    program, name, template, out = sys.argv[1:5]
    with open(template, encoding="utf-8") as f:
        page = f.read()
    commands = command_sections(program, name)
    page = page.replace("%COMMANDS%\n", "\n".join(commands) + "\n")
    with open(out, "w", encoding="utf-8") as f:
        f.write(page)


if __name__ == "__main__":
    main()
