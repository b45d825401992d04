#!/usr/bin/env python3
"""Turns one page of the user guide (Markdown) into plain text for the Windows
package: no HTML comments, no code fences, no link syntax, no backticks or
bold marks; headings underlined; names of pages as they are in the package
(docs/errors.md -> docs\\errors.txt, README.md -> README.txt); CR LF line ends.

Usage: markdown-to-text.py PAGE.md > PAGE.txt
"""
import re
import sys


def package_name(target: str) -> str:
    """A link target or page name as the package names it."""
    target = target.split("#", 1)[0]
    target = re.sub(r"^(\.\./)+", "", target)
    target = re.sub(r"\.md$", ".txt", target)
    return target.replace("/", "\\")


def inline(line: str) -> str:
    # [text](target): the text, and the target when it is another page.
    def link(m: re.Match) -> str:
        text, target = m.group(1), m.group(2)
        if target.startswith("#"):
            return text
        name = package_name(target)
        return name if package_name(text.strip("`")) == name else f"{text} ({name})"

    line = re.sub(r"\[([^\]]+)\]\(([^)\s]+)\)", link, line)
    line = re.sub(r"\b((?:docs|\.\.)/)?([\w.-]+)\.md\b",
                  lambda m: package_name((m.group(1) or "") + m.group(2) + ".md"), line)
    line = line.replace("**", "").replace("`", "")
    return line


def convert(markdown: str) -> str:
    markdown = re.sub(r"<!--.*?-->\n?", "", markdown, flags=re.S)
    out = []
    in_fence = False
    for line in markdown.splitlines():
        if line.startswith("```"):
            in_fence = not in_fence
            continue
        if in_fence:
            out.append("    " + line)
            continue
        heading = re.match(r"^(#+)\s+(.*)$", line)
        if heading:
            title = inline(heading.group(2))
            out.append(title)
            out.append(("=" if len(heading.group(1)) == 1 else "-") * len(title))
            continue
        out.append(inline(line))
    return "".join(line.rstrip() + "\r\n" for line in out)


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as page:
        sys.stdout.buffer.write(convert(page.read()).encode("utf-8"))
