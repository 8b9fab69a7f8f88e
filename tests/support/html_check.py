#!/usr/bin/env python3
"""Reads an HTML page with Python's own parser and prints what a test checks,
as JSON: the structural errors it found (unclosed or crossed elements,
scripts, anything fetched from elsewhere), the title, the cells of every
table row marked class="camera", and the rows of each section marked
class="changes" (by its data-mac); header rows (outside tbody) are left out, plus the texts of class="station" and
class="date".

  html_check.py FILE
"""

import json
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "source",
        "track", "wbr"}
ACTIVE = {"script", "iframe", "object", "embed", "frame", "applet", "base", "form", "link",
          "img", "video", "audio", "source"}
FETCHING = {"src", "href", "action", "srcset", "poster", "background", "formaction"}


class Checker(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.errors = []
        self.stack = []
        self.title = ""
        self.rows = []  # (kind, mac, cells)
        self.row = None
        self.cell = None
        self.section_mac = None
        self.spans = {}
        self.span = None
        self.style = ""

    def handle_starttag(self, tag, attrs):
        names = dict(attrs)
        if tag in ACTIVE:
            self.errors.append(f"<{tag}> element")
        for name, value in attrs:
            if name in FETCHING or name.startswith("on"):
                self.errors.append(f"<{tag} {name}=...>")
        if tag not in VOID:
            self.stack.append(tag)
        classes = (names.get("class") or "").split()
        if tag == "section" and "changes" in classes:
            self.section_mac = names.get("data-mac")
        elif tag == "tr" and "tbody" in self.stack:
            if "camera" in classes:
                self.row = ("camera", names.get("data-mac"), [])
            elif self.section_mac is not None:
                self.row = ("change", self.section_mac, [])
        elif tag in ("td", "th") and self.row is not None:
            self.cell = ""
        elif tag == "span" and classes:
            self.span = classes[0]
            self.spans[self.span] = ""

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.handle_endtag(tag)

    def handle_endtag(self, tag):
        if not self.stack or self.stack[-1] != tag:
            self.errors.append(f"</{tag}> closes {self.stack[-1] if self.stack else 'nothing'}")
            return
        self.stack.pop()
        if tag in ("td", "th") and self.row is not None and self.cell is not None:
            self.row[2].append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None
        elif tag == "section":
            self.section_mac = None
        elif tag == "span":
            self.span = None

    def handle_data(self, data):
        if self.stack and self.stack[-1] == "title":
            self.title += data
        if self.stack and self.stack[-1] == "style":
            self.style += data
        if self.cell is not None:
            self.cell += data
        if self.span is not None:
            self.spans[self.span] += data


def main():
    with open(sys.argv[1], encoding="utf-8") as page:
        text = page.read()
    checker = Checker()
    checker.feed(text)
    checker.close()
    if checker.stack:
        checker.errors.append("unclosed: " + " ".join(checker.stack))
    if not text.startswith("<!DOCTYPE html>"):
        checker.errors.append("no doctype")
    for fetch in ("url(", "@import"):
        if fetch in checker.style:
            checker.errors.append(f"style fetches with {fetch}")
    changes = {}
    for kind, mac, cells in checker.rows:
        if kind == "change":
            changes.setdefault(mac, []).append(cells)
    print(json.dumps({
        "errors": checker.errors,
        "title": checker.title,
        "cameras": [cells for kind, _, cells in checker.rows if kind == "camera"],
        "cameraMacs": [mac for kind, mac, _ in checker.rows if kind == "camera"],
        "changes": changes,
        "station": checker.spans.get("station"),
        "date": checker.spans.get("date"),
    }))


if __name__ == "__main__":
    main()
