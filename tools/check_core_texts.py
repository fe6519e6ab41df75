#!/usr/bin/env python3
"""Fails when the core makes a user sentence out of a literal.

Every sentence a user reads comes from the catalog (src/i18n) by key. This
scans the core's C++ sources for string literals that hold two or more words
of letters in a row (comments removed) and prints file:line of each one that
is not machine text named in ALLOWED below.

    check_core_texts.py [SRC_DIR]      check the folders in CHECKED
    check_core_texts.py --files F...   check the given files (any folder)
    check_core_texts.py --self-test    show that the check finds a sentence
"""
import os
import re
import sys
import tempfile

# The folders of src/core: every one keeps its texts in the catalog.
CHECKED = ["addons", "base", "config", "flows", "game", "net", "roster", "update"]

# Literals that are machine text, not sentences: each pattern is searched in
# the literal's content.
ALLOWED = [
    # The update script's commands (its echo lines come from the catalog).
    r"^(@echo off|setlocal |chcp |set |if |goto |tasklist |findstr |start |taskkill |ping |del |move |exit )",
    # The desktop entry file's own format (read by the desktop, not shown as ours).
    r"^\[Desktop Entry\]",
    r"^Comment=",
    # The game's default folders.
    r"World of Warcraft\\_retail_",
    # Texts of libcurl and of the site that are matched, never shown by us.
    r"^timed out$",
    r"^SSL connection using $",
    r"^Expire date:$",
    r"^could not be found$",
    # The name Windows keeps with a protected secret.
    r"^Korvane session$",
    # A programming error in a pattern written in the code.
    r"^bad pattern at $",
    r"^not an addon key: $",
    # The addons' own names (product names, the same in every language).
    r"^(Korvane [A-Z][A-Za-z ()]*|KV Loot)$",
    # The zip writer of the stand-in site and the tests, never run for a user.
    r"^cannot (create|write|open|add) (zip )?",
    r"^cannot (create|write)$",
    # Lua written into the class tool (read by the game).
    r"^-- Sync: FULL",
    # The game's folders and registry keys on Windows.
    r"^(World of Warcraft|Program Files( \(x86\))?)$",
    r"^SOFTWARE\\",
    # A step's detail (machine-read by the window).
    r"^no dump$",
]

LITERAL = re.compile(r'(?:u8|u|U|L)?"((?:[^"\\\n]|\\.)*)"')
SENTENCE = re.compile(r"[^\W\d_]{2,}\s+[^\W\d_]{2,}")


def strip_comments(src):
    """The source with comments blanked out (line breaks kept), literals kept."""
    out = []
    i, n = 0, len(src)
    while i < n:
        if src.startswith("//", i):
            j = src.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif src.startswith("/*", i):
            j = src.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append(re.sub(r"[^\n]", " ", src[i:j]))
            i = j
        elif src[i] == '"' and i > 0 and src[i - 1] == "R":
            m = re.match(r'"([^(\s]*)\(', src[i:])
            end = src.find(")" + m.group(1) + '"', i) if m else -1
            end = n if end < 0 else end + len(m.group(1)) + 2
            out.append(src[i:end])
            i = end
        elif src[i] in "\"'":
            q = src[i]
            j = i + 1
            while j < n and src[j] != q and src[j] != "\n":
                j += 2 if src[j] == "\\" else 1
            out.append(src[i : j + 1])
            i = j + 1
        else:
            out.append(src[i])
            i += 1
    return "".join(out)


def offenders(path):
    with open(path, encoding="utf-8") as f:
        code = strip_comments(f.read())
    found = []
    for m in LITERAL.finditer(code):
        text = m.group(1)
        if not SENTENCE.search(text):
            continue
        if any(re.search(a, text) for a in ALLOWED):
            continue
        found.append((code.count("\n", 0, m.start()) + 1, text))
    return found


def check(files):
    bad = 0
    for path in files:
        for line, text in offenders(path):
            print(f"{path}:{line}: literal sentence, use a catalog key: \"{text}\"")
            bad += 1
    return bad


def sources(src_dir):
    files = []
    for folder in CHECKED:
        for root, _, names in os.walk(os.path.join(src_dir, "core", folder)):
            files += [os.path.join(root, f) for f in sorted(names) if f.endswith(".cpp")]
    return sorted(files)


def self_test():
    sample = (
        '// A comment with many words is fine.\n'
        'throw CompanionError("Il file non esiste: " + path);\n'
        '_emit(log, i18n::t("net.timeout", {{"address", url}}), token);\n'
        'L.push_back("goto cleanup");\n'
        '/* "a sentence in a comment" */\n'
        'std::string s = "HTTP " + std::to_string(code);\n'
    )
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "sample.cpp")
        with open(path, "w", encoding="utf-8") as f:
            f.write(sample)
        got = offenders(path)
    want = [(2, "Il file non esiste: ")]
    if got != want:
        print(f"self-test: found {got}, expected {want}")
        return 1
    print("self-test: the literal sentence was found, machine text and comments were not")
    return 0


def main(argv):
    if argv[1:2] == ["--self-test"]:
        return self_test()
    if argv[1:2] == ["--files"]:
        files = argv[2:]
    else:
        src = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
        files = sources(src)
    bad = check(files)
    if bad:
        print(f"{bad} literal sentence(s) in the core: move them to the catalog (src/i18n)")
        return 1
    print(f"{len(files)} files checked: no literal sentences")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
