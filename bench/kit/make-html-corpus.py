#!/usr/bin/env python3
"""Writes the HTML corpus of bench_html_worst: one case per class of document that once took
kit::HtmlView seconds, each made as large as HtmlView's caps and budgets let it be while the view
still shows it (the caps are read from platform/kit/HtmlView.h and the JPEG scan cap from
platform/gfx/ImageCodec.h, so the corpus follows them). Every case is a folder holding index.html
and the files it links to, as the page's cache would answer them. Pictures are listed in
pictures.txt ("name width height scans" a line): the benchmark encodes them before it measures,
as progressive JPEG files of exactly that many scans.

The cases whose size is bound by a work budget (selector tests, layout steps) rather than a
count are sized to spend most of that budget; the benchmark prints the share each case spends.

    make-html-corpus.py HTMLVIEW_H IMAGECODEC_H OUTPUT_FOLDER
"""
import base64
import math
import os
import re
import shutil
import struct
import sys
import zlib


def caps(*headers):
    found = {}
    for header in headers:
        text = open(header).read()
        for name, value in re.findall(r"constexpr [\w:]+ (kMax\w+) = ([^;]+);", text):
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


# The elements every document has besides its body's content: html, head, body.
FRAME_ELEMENTS = 3


def cases(c):
    out = {}
    depth = c["kMaxNestingDepth"]
    # The parser's depth reached through markup a reading of the text takes for closed, a word
    # at every level (html and body are the first two levels).
    out["depth_hidden_markup"] = {"index.html": "<!-->" + "<div/>word " * (depth - 2)}
    # As many elements as allowed, each with a word.
    out["elements"] = {"index.html": "<p>" + "<i>w</i>" * (c["kMaxElements"] - FRAME_ELEMENTS - 1) +
                       "</p>"}
    # Tables nested as deep as allowed, each level with a few cells; the innermost cell holds
    # what the layout budget allows (each level lays its cells out several times).
    level = "<table><tr><td>cell one</td><td>cell two</td><td>"
    out["nested_tables"] = {"index.html": level * c["kMaxTableNesting"] +
                            "<span>words in the cell</span> " * 18 +
                            "</td></tr></table>" * c["kMaxTableNesting"]}
    # Floats in floats as deep as allowed, with text beside each; the innermost holds what the
    # layout budget allows.
    floats = c["kMaxFloatNesting"]
    out["nested_floats"] = {"index.html": '<div style="float:left;width:95%">float text ' * floats +
                            "<span>inner text</span> " * 1500 + "</div>" * floats +
                            "<p>after</p>" * 20}
    # Style sheets chained by imports up to the total size allowed, as many rules as the bytes
    # hold, over as many elements as the selector budget allows.
    sheets = c["kMaxStyleSheets"]
    each = c["kMaxStyleSheetBytes"] // sheets - 32
    rule_count = 0
    files = {}
    for i in range(sheets):
        text = '@import "s%d.css";\n' % (i + 1) if i + 1 < sheets else ""
        k = 0
        while True:
            rule = ".r%d{color:#%06x}\n" % (k % 997, k * 7919 % 0xffffff)
            if len(text) + len(rule) > each:
                break
            text += rule
            k += 1
        rule_count += k
        files["s%d.css" % i] = text
    elements = max(1, c["kMaxSelectorWork"] * 9 // 10 // rule_count - FRAME_ELEMENTS - 1)
    files["index.html"] = ('<link rel="stylesheet" href="s0.css">' +
                           "".join('<div class="r%d">rule %d</div>' % (i, i) for i in range(elements)))
    out["style_sheets"] = files
    # Rules whose left part fails only after every way of matching its descendant steps through
    # the ancestors was tried, over as many elements as the selector budget allows (more
    # ancestors cost far more tests per element: four levels keep the elements many).
    rules = "".join("p.c%d div div div span { color: red }\n" % i for i in range(12))
    out["complex_selectors"] = {"index.html": "<style>" + rules + "</style>" + "<div>" * 4 +
                                "<span>x</span>" * 1000}
    # Boxes stacked on one place, each with a repeated one-point picture: as many as the
    # elements and the document's bytes allow.
    dot = base64.b64encode(png_1x1((200, 40, 40))).decode()
    box = ('<div style="position:absolute;left:0;top:0;width:375px;height:4000px;'
           'background:url(data:image/png;base64,%s)"></div>' % dot)
    count = min(c["kMaxElements"] - FRAME_ELEMENTS, c["kMaxDocumentBytes"] // len(box))
    out["tiled_backgrounds"] = {"index.html": box * count}
    # One word as long as the document may be.
    out["long_word"] = {"index.html": "<p>" + "w" * (c["kMaxDocumentBytes"] - 100) + "</p>"}
    # Text: as many words and spaces as allowed.
    words = (c["kMaxTextRuns"] + 1) // 2
    out["text"] = {"index.html": "<p>" + " ".join("word%d" % (i % 5000) for i in range(words)) +
                   "</p>"}
    # Pictures: as many as allowed, all the pixels allowed, each a progressive JPEG at the scan
    # cap, shown at the width of the page.
    count = c["kMaxImages"]
    side = math.isqrt(c["kMaxImagePixels"] // count)
    out["pictures_many"] = {
        "index.html": "".join('<img src="p%d.jpg" style="width:100%%">' % i for i in range(count)),
        "pictures.txt": "".join("p%d.jpg %d %d %d\n" % (i, side, side, c["kMaxJpegScans"])
                                for i in range(count))}
    # The same pixels in two pictures (two large progressive files once took seconds).
    side = math.isqrt(c["kMaxImagePixels"] // 2)
    out["pictures_large"] = {
        "index.html": '<img src="a.jpg" style="width:100%"><img src="b.jpg" style="width:100%">',
        "pictures.txt": "".join("%s %d %d %d\n" % (name, side, side, c["kMaxJpegScans"])
                                for name in ("a.jpg", "b.jpg"))}
    return out


def main():
    view_header, codec_header, folder = sys.argv[1], sys.argv[2], sys.argv[3]
    # Cases the script no longer writes must not linger.
    shutil.rmtree(folder, ignore_errors=True)
    for name, files in cases(caps(view_header, codec_header)).items():
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        for file, text in files.items():
            data = text.encode() if isinstance(text, str) else text
            with open(os.path.join(folder, name, file), "wb") as out:
                out.write(data)


if __name__ == "__main__":
    main()
