#!/usr/bin/env python3
"""Writes the HTML corpus of bench_html_worst: one case per class of document that once took
kit::HtmlView seconds, each made as large as HtmlView's caps let it be (the caps are read from
platform/kit/HtmlView.h, so the corpus follows them). Every case is a folder holding index.html
and the files it links to, as the page's cache would answer them.

    make-html-corpus.py HTMLVIEW_H OUTPUT_FOLDER
"""
import base64
import os
import re
import struct
import sys
import zlib


def caps(header):
    text = open(header).read()
    found = {}
    for name, value in re.findall(r"static constexpr [\w:]+ (kMax\w+) = ([^;]+);", text):
        value = value.replace("'", "")
        found[name] = eval(value)  # integer arithmetic such as 512 * 1024
    return found


def png_1x1(rgb):
    raw = b"\x00" + bytes(rgb)
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def cases(c):
    out = {}
    depth = c["kMaxNestingDepth"]
    # The parser's depth reached through markup a reading of the text takes for closed.
    out["depth_hidden_markup"] = {"index.html": "<!-->" + "<div/>" * (depth - 3) + "x"}
    # As many elements as allowed, each with a word.
    out["elements"] = {"index.html": "<p>" + "<i>w</i>" * (c["kMaxElements"] - 4) + "</p>"}
    # Tables nested as deep as allowed, each level with a few cells.
    level = "<table><tr><td>cell one</td><td>cell two</td><td>"
    out["nested_tables"] = {"index.html": level * c["kMaxTableNesting"] + "x" +
                            "</td></tr></table>" * c["kMaxTableNesting"]}
    # Floats in floats as deep as allowed, with text beside each.
    out["nested_floats"] = {"index.html": ('<div style="float:left;width:95%">float text ' *
                                           c["kMaxFloatNesting"]) + "x" +
                            "</div>" * c["kMaxFloatNesting"] + "<p>after</p>" * 20}
    # Style sheets chained by imports up to the total size allowed.
    sheets = c["kMaxStyleSheets"]
    each = c["kMaxStyleSheetBytes"] // sheets - 64
    files = {"index.html": '<link rel="stylesheet" href="s0.css">' +
             "".join('<div class="r%d">rule %d</div>' % (i, i) for i in range(200))}
    for i in range(sheets):
        rules = "".join(".r%d { color: #%06x; margin: %dpx }\n" % (k % 997, k * 7919 % 0xffffff, k % 9)
                        for k in range(each // 40))
        files["s%d.css" % i] = ('@import "s%d.css";\n' % (i + 1) if i + 1 < sheets else "") + rules
    out["style_sheets"] = files
    # Rules whose left part fails only after a walk through every ancestor, over many elements.
    rules = "".join("p.c%d div div div span { color: red }\n" % i for i in range(12))
    out["complex_selectors"] = {"index.html": "<style>" + rules + "</style>" + "<div>" * 40 +
                                "<span>x</span>" * 2000}
    # Boxes stacked on one place, each with a repeated one-point picture.
    dot = base64.b64encode(png_1x1((200, 40, 40))).decode()
    box = ('<div style="position:absolute;left:0;top:0;width:375px;height:4000px;'
           'background:url(data:image/png;base64,%s)"></div>' % dot)
    out["tiled_backgrounds"] = {"index.html": box * min(2000, c["kMaxElements"] - 10)}
    # One word as long as the document may be.
    out["long_word"] = {"index.html": "<p>" + "w" * (c["kMaxDocumentBytes"] - 100) + "</p>"}
    # Text: as many words and spaces as allowed.
    words = c["kMaxTextRuns"] // 2 - 10
    out["text"] = {"index.html": "<p>" + " ".join("word%d" % (i % 5000) for i in range(words)) +
                   "</p>"}
    return out


def main():
    header, folder = sys.argv[1], sys.argv[2]
    for name, files in cases(caps(header)).items():
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        for file, text in files.items():
            data = text.encode() if isinstance(text, str) else text
            with open(os.path.join(folder, name, file), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
