#!/usr/bin/env python3
"""Writes the seed corpora (fuzz/corpus/<harness>/) and the regression inputs of the defects
mended so far (fuzz/regressions/<harness>/). Every file is made here, from nothing; run it again
after changing it. JPEG seeds need cjpeg (libjpeg-turbo-progs)."""

import base64
import os
import plistlib
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def write(folder, name, data):
    path = os.path.join(HERE, folder, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(path, "wb") as out:
        out.write(data)


def chunk(kind, payload):
    return (struct.pack(">I", len(payload)) + kind + payload +
            struct.pack(">I", zlib.crc32(kind + payload) & 0xFFFFFFFF))


def png(width, height, colour_type, depth, rows, interlace=0, extra=b""):
    header = struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0, interlace)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def adam7_rows(width, height, pixel):
    """Raw interlaced data: the passes one after another, each row with its filter byte."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
              (0, 1, 1, 2)]
    rows = []
    for x0, y0, dx, dy in passes:
        columns = len(range(x0, width, dx))
        for y in range(y0, height, dy):
            if columns:
                rows.append(b"".join(pixel(x, y) for x in range(x0, width, dx)))
    return rows


def scan_script(scans):
    """A cjpeg scan script of exactly `scans` scans (2 to 100) of a three-component picture: one
    DC scan, then AC scans of one component each, splitting the coefficients 1 to 63 into bands."""
    lines = ["0,1,2: 0-0, 0, 0;"]
    ac_scans = scans - 1
    for component in range(3):
        bands = ac_scans // 3 + (1 if component < ac_scans % 3 else 0)
        start = 1
        for band in range(bands):
            width = (63 - start + 1) // (bands - band)
            lines.append("%d: %d-%d, 0, 0;" % (component, start, start + width - 1))
            start += width
    return "\n".join(lines) + "\n"


def jpeg(width, height, grey=False, progressive=False, exif_orientation=None, scans=None):
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.ppm")
        with open(source, "wb") as out:
            if grey:
                out.write(b"P5 %d %d 255\n" % (width, height))
                out.write(bytes((x * 13 + y * 7) % 256 for y in range(height) for x in range(width)))
            else:
                out.write(b"P6 %d %d 255\n" % (width, height))
                out.write(bytes(v for y in range(height) for x in range(width)
                                for v in ((x * 20) % 256, (y * 30) % 256, 128)))
        args = ["cjpeg", "-quality", "60"] + (["-progressive"] if progressive else [])
        if scans is not None:
            script = os.path.join(folder, "scans.txt")
            with open(script, "w") as out:
                out.write(scan_script(scans))
            args += ["-scans", script]
        data = subprocess.run(args + [source], check=True, capture_output=True).stdout
    if exif_orientation is not None:
        tiff = (b"II*\x00\x08\x00\x00\x00" + b"\x02\x00" +
                struct.pack("<HHII", 0x0112, 3, 1, exif_orientation) +
                struct.pack("<HHII", 0x9003, 2, 20, 38) + b"\x00\x00\x00\x00" +
                b"2021:06:15 10:20:30\x00")
        payload = b"Exif\x00\x00" + tiff
        data = data[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + data[2:]
    return data


def images():
    rgb = [bytes((x * 30, y * 40, 90)) * 1 for y in range(5) for x in range(6)]
    rgb_rows = [b"".join(bytes((x * 30, y * 40, 90)) for x in range(6)) for y in range(5)]
    rgba_rows = [b"".join(bytes((x * 30, y * 40, 90, 40 * x)) for x in range(6)) for y in range(5)]
    del rgb
    out = {
        "png-rgb.png": png(6, 5, 2, 8, rgb_rows),
        "png-rgba.png": png(6, 5, 6, 8, rgba_rows),
        "png-grey1.png": png(16, 3, 0, 1, [b"\x5a\xa5"] * 3),
        "png-palette-trns.png": png(4, 2, 3, 2, [b"\x1b", b"\xe4"],
                                    extra=chunk(b"PLTE", b"\xff\x00\x00\x00\xff\x00\x00\x00\xff\x10\x20\x30") +
                                    chunk(b"tRNS", b"\xff\x80\x00")),
        "png-rgb16.png": png(2, 2, 2, 16, [b"\xff\xff\x80\x00\x00\x01" * 2] * 2),
        "png-grey-alpha.png": png(3, 3, 4, 8, [b"\x10\xff\x80\x40\xf0\x00"] * 3),
        "png-interlaced.png": png(11, 9, 2, 8,
                                  adam7_rows(11, 9, lambda x, y: bytes((x * 20, y * 25, 7))),
                                  interlace=1),
    }
    if shutil.which("cjpeg"):
        out.update({
            "jpeg-baseline.jpg": jpeg(16, 12),
            "jpeg-grey.jpg": jpeg(9, 7, grey=True),
            "jpeg-progressive.jpg": jpeg(20, 10, progressive=True),
            "jpeg-exif-rotated.jpg": jpeg(12, 8, exif_orientation=6),
            "jpeg-100-scans.jpg": jpeg(8, 8, scans=100),
        })
        # One scan over the decoder's cap (cjpeg writes at most 100): the last scan once more.
        data = out["jpeg-100-scans.jpg"]
        last = data.rindex(b"\xff\xda")
        out["jpeg-101-scans.jpg"] = data[:-2] + data[last:]
    return out


def image_seeds():
    pictures = images()
    for name, data in pictures.items():
        write("corpus/image_probe", name, data)
        write("corpus/image_decode", name, data)
        # Thumbnail inputs: least width and height first.
        write("corpus/image_thumbnail", name, bytes((3, 2)) + data)
    if "jpeg-exif-rotated.jpg" in pictures:
        data = pictures["jpeg-exif-rotated.jpg"]
        payload_at = data.index(b"Exif\x00\x00") + 6
        length = struct.unpack(">H", data[4:6])[0]
        write("corpus/exif", "orientation-payload", b"\x00" + data[payload_at:4 + length])
        write("corpus/exif", "jpeg-head", b"\x01" + data[:200])
    if "jpeg-101-scans.jpg" in pictures:
        write("corpus/exif", "jpeg-101-scans", b"\x01" + pictures["jpeg-101-scans.jpg"])
    write("corpus/exif", "date-text", b"\x02" + b"2021:06:15 10:20:30\x00+02:00")
    write("corpus/exif", "date-blank", b"\x05" + b"0000:00:00 00:00:00\x00")

    # Pixel bombs: a PNG of 57 bytes and a few hundred bytes of JPEG declaring 10000 x 10000.
    header = struct.pack(">IIBBBBB", 10000, 10000, 8, 6, 0, 0, 0)
    bomb = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", b"") + chunk(b"IEND", b"")
    jpeg_bomb = None
    if "jpeg-baseline.jpg" in pictures:
        data = bytearray(pictures["jpeg-baseline.jpg"])
        at = data.index(b"\xff\xc0")
        data[at + 5:at + 9] = struct.pack(">HH", 10000, 10000)
        jpeg_bomb = bytes(data)
    for harness in ("image_decode", "image_thumbnail", "image_probe"):
        prefix = b"\xc8\x00" if harness == "image_thumbnail" else b""
        write("regressions/" + harness, "png-10000x10000-in-57-bytes.png", prefix + bomb)
        if jpeg_bomb:
            write("regressions/" + harness, "jpeg-10000x10000-small.jpg", prefix + jpeg_bomb)


def svg(body, attributes="width='40' height='30' viewBox='0 0 40 30'"):
    return ("<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
            + attributes + ">" + body + "</svg>")


def svg_seeds():
    documents = {
        "shapes.svg": svg("<rect x='2' y='2' width='20' height='10' fill='#e80e4c'/>"
                          "<circle cx='30' cy='20' r='6' stroke='blue' fill='none'/>"
                          "<path d='M0 30 L40 0 Q20 20 0 0Z' fill-opacity='0.5'/>"),
        "use-and-defs.svg": svg("<defs><g id='a'><rect width='4' height='4'/></g></defs>"
                                "<use href='#a' x='3'/><use xlink:href='#a' x='9'/>"),
        "gradient-pattern.svg": svg("<linearGradient id='g'><stop offset='0' stop-color='red'/>"
                                    "<stop offset='1' stop-color='blue'/></linearGradient>"
                                    "<pattern id='p' width='4' height='4' patternUnits='userSpaceOnUse'>"
                                    "<rect width='2' height='2' fill='url(#g)'/></pattern>"
                                    "<rect width='40' height='30' fill='url(#p)'/>"),
        "filter-mask.svg": svg("<filter id='f'><feGaussianBlur stdDeviation='2'/><feOffset dx='1'/></filter>"
                               "<mask id='m'><rect width='20' height='20' fill='white'/></mask>"
                               "<g filter='url(#f)' mask='url(#m)' opacity='0.7'><rect width='30' height='20'/></g>"),
        "style-sheet.svg": svg("<style>.a{fill:red;stroke:url(#g)} rect{opacity:.5}</style>"
                               "<linearGradient id='g'><stop stop-color='green'/></linearGradient>"
                               "<rect class='a' width='10' height='10' style='stroke-width:2'/>"),
        "text.svg": svg("<text x='2' y='20' font-family='sans-serif' font-size='12'>Hi &amp; bye</text>"),
        "entities.svg": "<!DOCTYPE svg [<!ENTITY c 'red'>]>" + svg("<rect width='9' height='9' fill='&c;'/>"),
        "references-removed.svg": svg("<image href='file:///etc/x.png' width='5' height='5'/>"
                                      "<style>@import url(a.css); rect{fill:url(b.svg#x)}</style>"
                                      "<rect width='5' height='5' style='fill:url(http://x/y)'/>"
                                      "<?xml-stylesheet href='s.css'?><script>x()</script>"),
        "marker.svg": svg("<marker id='k' markerWidth='3' markerHeight='3'><circle r='1'/></marker>"
                          "<polyline points='1,1 10,10 20,5 30,20' marker-mid='url(#k)' fill='none' stroke='black'/>"),
        "percent-size.svg": svg("<rect width='50%' height='50%'/>", "width='100%' viewBox='0 0 10 10'"),
    }
    for name, text in documents.items():
        write("corpus/svg_clean", name, text)
        write("corpus/svg_render", name, b"\x00" + text.encode())
    write("corpus/svg_render", "shapes-recoloured.svg", b"\x31" + documents["shapes.svg"].encode())

    # A <use> ring: every element on it used to count as nothing on the way round.
    ring = "".join("<g id='r%d'>%s</g>" % (i, "<use href='#r%d'/>" % ((i + 1) % 20) * 4)
                   for i in range(20))
    # 10,000 filtered instances without a cycle.
    many = ("<filter id='f'><feGaussianBlur stdDeviation='5'/></filter>"
            "<defs><rect id='a0' width='9' height='9' filter='url(#f)'/>" +
            "".join("<g id='a%d'>%s</g>" % (i, "<use href='#a%d'/>" % (i - 1) * 10) for i in range(1, 5)) +
            "</defs><use href='#a4'/>")
    # Removing a rule joined its neighbours into a live reference.
    joined = svg("<style>rect{fill:ur@import x;l(file:///etc/passwd)}</style><rect width='9' height='9'/>")
    for name, text in (("use-ring.svg", svg(ring)), ("filtered-instances.svg", svg(many)),
                       ("import-join.svg", joined)):
        write("regressions/svg_clean", name, text)
        write("regressions/svg_render", name, b"\x00" + text.encode())


def svg_budget_seeds():
    """Documents whose drawing cost grows with what they hold, each refused by the render budget
    (or, for the tiny viewBox, drawn at the harness's small size only)."""
    def box(body):
        return svg(body, "width='240' height='240' viewBox='0 0 240 240'")

    def zigzag(count):
        return "M0 0" + "".join(" L%d %d" % (240 if i % 2 == 0 else 0, (i * 7919) % 240)
                                for i in range(count))

    def gif(width, height, frames):
        frame = b"," + struct.pack("<HHHH", 0, 0, width, height) + b"\0\2\0"
        data = b"GIF89a" + struct.pack("<HH", width, height) + b"\0\0\0" + frame * frames + b";"
        return "data:image/gif;base64," + base64.b64encode(data).decode()

    grey = [b"\x80" * 3072] * 1024
    big_png = "data:image/png;base64," + base64.b64encode(png(1024, 1024, 2, 8, grey)).decode()
    chain = "<rect id='c0' width='1' height='1'/>" + "".join(
        "<use id='c%d' href='#c%d'/>" % (i, i - 1) for i in range(1, 1200)) + "<use href='#c1199'/>"
    documents = {
        "dash-thousandth-on-long-path.svg": box("<path d='%s' fill='none' stroke='black' "
                                                "stroke-dasharray='0.001'/>" % zigzag(240)),
        "dash-em-of-tiny-font.svg": box("<g font-size='0.001'><rect width='200' height='200' "
                                        "fill='none' stroke='black' stroke-dasharray='1em'/></g>"),
        "self-crossing-fill.svg": box("<path d='%s'/>" % zigzag(3000)),
        "wide-stroke-turning-back.svg": box("<path d='%s' fill='none' stroke='black' "
                                            "stroke-width='100000'/>" % zigzag(600)),
        "huge-curves.svg": box("<path d='M0 0%s'/>" % (" C1e7 0 0 1e7 240 240" * 200)),
        "many-glyphs.svg": box("".join("<text y='%d' font-size='4'>Glyphs now</text>" % i
                                       for i in range(100))),
        "long-text-run.svg": box("<text y='9'>%s</text>" % ("W" * 700)),
        "large-embedded-png.svg": box("<image width='240' height='240' href='%s'/>" % big_png),
        "picture-over-decode-cap.svg": box("<image width='9' height='9' href='%s'/>"
                                           % gif(5000, 5000, 1)),
        "animated-gif-frames.svg": box("<image width='9' height='9' href='%s'/>"
                                       % gif(1000, 1000, 20)),
        "deep-use-chain.svg": box(chain),
        "nested-filtered-groups.svg": box("<filter id='f'><feGaussianBlur stdDeviation='3'/>"
                                          "</filter>" + "<g filter='url(#f)'>" * 30 +
                                          "<rect width='9' height='9'/>" + "</g>" * 30),
        "markers-on-every-vertex.svg": box("<marker id='m'><circle r='3'/><circle r='2'/>"
                                           "</marker><path d='%s' marker-mid='url(#m)'/>"
                                           % zigzag(1500)),
        "tiny-viewbox-huge-area.svg": svg("<filter id='f'><feGaussianBlur stdDeviation='0.1'/>"
                                          "</filter><rect width='1' height='1' filter='url(#f)'/>",
                                          "width='100000' height='100000' viewBox='0 0 1 1'"),
    }
    for name, text in documents.items():
        write("regressions/svg_clean", name, text)
        write("regressions/svg_render", name, b"\x00" + text.encode())


def css_seeds():
    seeds = {
        "plain": "rect{fill:red;stroke:#00f}",
        "fragment": "fill:url(#g) red; filter:url( '#f' )",
        "import": "@import url(a.css); @IMPORT 'b;c.css' ; x{}",
        "outside-url": "fill:url(other.svg#g); mask:URL(\"http://x/m.svg\")",
        "comment-string": "a/*url(x)*/b; content:\"url(x)\"",
        "declarations": "fill : Red ; Stroke-Width:2px;opacity:.5!important",
    }
    for name, text in seeds.items():
        write("corpus/css_text", name, text)
    for name, text in {"import-joins-url": "fill:ur@import x;l(file:///etc/passwd)",
                       "import-joins-import": "@im@import x;port 'y.css';",
                       "import-joins-comment": "a/@import x;*url(#a)*/",
                       "comment-joins-url": "fill:ur/**/l(file:x)"}.items():
        write("regressions/css_text", name, text)


def data_seeds():
    write("corpus/filter_file", "colour-controls.fx",
          '{"format":"tsn-fx","version":1,"filters":[{"name":"ColorControls","saturation":1.2,'
          '"brightness":0.1,"contrast":1.1},{"name":"Vignette","radius":1,"intensity":0.5}]}')
    write("corpus/filter_file", "curve-blur.fx",
          '{"format":"tsn-fx","version":1,"filters":[{"name":"ToneCurve","points":[[0,0],[0.5,0.6],[1,1]]},'
          '{"name":"GaussianBlur","radius":2},{"name":"Sepia"},{"name":"Exposure","ev":0.5},'
          '{"name":"Gamma","power":1.2}]}')
    write("corpus/filter_file", "matrix-cube.fx",
          '{"format":"tsn-fx","version":1,"filters":[{"name":"ColorMatrix","matrix":'
          '[1,0,0,0,0, 0,1,0,0,0, 0,0,1,0,0, 0,0,0,1,0]},{"name":"ColorCube","size":2,"data":'
          '[0,0,0, 1,0,0, 0,1,0, 1,1,0, 0,0,1, 1,0,1, 0,1,1, 1,1,1]}]}')

    write("corpus/json", "object.json", '{"a":[1,2.5,-3e10,true,null,"x\\u00e9"],"b":{"c":{}}}')
    write("corpus/json", "list.json", '[{"name":"Lobster","file":"lobster.ttf","size":12}]')
    write("corpus/json", "scalars.json", '"text"')

    sample = {"name": "caf\u00e9", "count": -42, "ratio": 0.25, "flag": True,
              "list": [1, "two", False], "blob": b"\x00\xff", "nested": {"k": "v"}}
    write("corpus/property_list", "sample.xml.plist", plistlib.dumps(sample, fmt=plistlib.FMT_XML))
    write("corpus/property_list", "sample.binary.plist", plistlib.dumps(sample, fmt=plistlib.FMT_BINARY))
    write("corpus/property_list", "colors.plist",
          plistlib.dumps({"colors": ["#E80E4C", "F0F", "8F00"]}, fmt=plistlib.FMT_XML))
    # NUL bytes and text that is not UTF-8: libplist aborted on the first, could not write the
    # second back.
    head = b"<?xml version='1.0'?><plist version='1.0'><dict><key>"
    write("regressions/property_list", "xml-nul-in-string.plist",
          head + b"k</key><string>a\x00b</string></dict></plist>")
    write("regressions/property_list", "xml-nul-in-key.plist",
          head + b"k\x00</key><string>v</string></dict></plist>")
    write("regressions/property_list", "xml-not-utf8.plist",
          head + b"k</key><string>a\xff</string></dict></plist>")

    def binary_dictionary(key, value):
        body = b"\xd1\x01\x02" + key + value
        offsets = bytes((8, 11, 11 + len(key)))
        table = 8 + len(body)
        return (b"bplist00" + body + offsets + b"\x00" * 6 + b"\x01\x01" +
                struct.pack(">QQQ", 3, 0, table))
    write("regressions/property_list", "binary-nul-in-key.plist",
          binary_dictionary(b"\x52k\x00", b"\x51v"))
    write("regressions/property_list", "binary-nul-in-utf16.plist",
          binary_dictionary(b"\x51k", b"\x62\x00a\x00\x00"))
    write("regressions/property_list", "binary-not-utf8.plist",
          binary_dictionary(b"\x51k", b"\x52a\xff"))

    write("corpus/archive", "document.json",
          '{"format":"tessivane-archive","type":"TSNProject","version":2,"payload":{"elements":[1,2]}}')
    write("corpus/user_defaults", "defaults.json",
          '{"launches":3,"seen":true,"name":"x","when":{"$date":1600000000.5},'
          '"blob":{"$data":"AP8="},"odd":{"$double":"nan"},"list":["a","b"]}')
    write("corpus/services_json", "services.json",
          '{"flurry":{"api_key_phone":" key ","endpoint":""},"facebook":{"app_id":"1"},"bad":3}')

    for name, text in {"http": "Sun, 06 Nov 1994 08:49:37 GMT", "rfc850": "Sunday, 06-Nov-94 08:49:37 GMT",
                       "asctime": "Sun Nov  6 08:49:37 1994", "day": "2021-02-28"}.items():
        write("corpus/dates", name, text)
    for name, text in {"query": "a%20b%2Bc%C3%A9+d", "bad": "%zz%4", "utf8": "%E2%82%AC"}.items():
        write("corpus/percent_coding", name, text)
    for name, text in {"padded": "QUJDRA==", "lines": "QUJD\r\nREVG", "odd": "QUJDR"}.items():
        write("corpus/base64", name, text)
    for name, text in {"six": "#E80E4C", "three": "F0F", "four": "8F00", "eight": "E6FFFFFF",
                       "hashes": "##12#34#56"}.items():
        write("corpus/color_string", name, text)
    for name, text in {"numbers": "1.10\x001.9\x001.10.0", "pre": "v1.0b1\x001.0\x001.beta",
                       "long": "2.000000000000000000001\x002.1\x00 2.1 "}.items():
        write("corpus/version", name, text.encode())


def html_seeds():
    """Small documents of the classes that stay under every cap of kit::HtmlView and spend
    their cost where none counts it (bench/kit/make-html-corpus.py writes them at full size).
    An input is the width byte, the HTML, a NUL and the style sheet its links read."""
    def seed(name, html, css="", width=b"\x6e"):
        write("corpus/html_view", name, width + html.encode() + b"\x00" + css.encode())

    words = " ".join("g" for _ in range(120))
    seed("generated_content", '<link rel="stylesheet" href="a.css">' + "<p>x</p>" * 20,
         "p::before{content:\"%s\"}p::after{content:\"%s\" attr(title)}" % (words, words))
    link = '<p><a href="next.html">next</a></p>'
    seed("not_nesting", "<style>a%s{color:red}</style>" % (":not(" * 150 + "b" + ")" * 150) + link)
    seed("not_nesting_deep",
         "<style>a%s{color:red}</style>" % (":not(" * 500 + ".x" + ")" * 500) + link)
    seed("compound_selector", '<p><a class="%sc" x0 x1 href="next.html">next</a></p>' % ("x " * 800),
         "a%s%s{color:red}" % (".c" * 800, "[x0][x1]" * 50))
    seed("stacking_contexts", "".join('<div style="position:relative;z-index:%d">%d</div>'
                                      % ((i * 7919) % 1000, i) for i in range(100)))
    seed("dotted_borders", "".join('<div style="position:absolute;left:%dpx;top:%dpx;width:90px;'
                                   'height:120px;border:%dpx dotted red;border-radius:%dpx"></div>'
                                   % (i % 9, i % 7, 2 + i % 30, 5 + i % 40) for i in range(24)))
    seed("nested_inlines", "<p>" + "<span>inline text %d " * 40 % tuple(range(40)) +
         '<a href="next.html">next</a>' + "</span>" * 40 + "</p>")
    # One picture (two colours, so it compresses to a few bytes) at sixteen sizes.
    rows = [b"\xc8\x1e\x3c" * 32 + b"\x20\x60\xa0" * 32] * 64
    picture = "data:image/png;base64," + base64.b64encode(png(64, 64, 2, 8, rows)).decode()
    seed("picture_many_sizes", '<style>img{position:absolute;left:0;top:0}</style>' +
         "".join('<img src="%s" width=%d height=%d>' % (picture, 4 + i % 11, 4 + i // 11)
                 for i in range(16)))
    seed("descendant_chain", "<style>" + "b " * 300 + "i{color:red}</style>" + "<b>" * 6 +
         "<i>x</i>" * 10 + "</b>" * 6)
    # Colours in every form a page writes them and linear gradients, in a style element, style
    # attributes, a linked sheet and presentational attributes (the style text the helper
    # rewrites and the colours it checks again when litehtml reads them).
    seed("colours_gradients",
         '<link rel="stylesheet" href="a.css"><style><!--\n:root{--c:#1e90ff;--g:linear-gradient('
         'to right,red,var(--c))}\n.a{background:var(--g)}.b{background:center/cover no-repeat '
         'hsl(200 80% 40% / .5)}.c{border:3px dashed;color:RGB(10,20,30)}\n--></style>'
         '<div class=a>a</div><div class=b>b</div><div class=c>c</div>'
         '<div style="background:repeating-linear-gradient(45deg,#333 0 6px,#eee 6px 12px);'
         'border-radius:20px;height:40px">d</div>'
         '<div style="background:-webkit-linear-gradient(left,red 10%,30%,blue),#0f0">e</div>'
         '<table bgcolor="ff00zz"><tr><td bgcolor="#f0f"><font color="0f0">f</font></td></tr>'
         '</table><p style="color:currentColor;border-color:#00f8 rgb(0 0 255/50%)">g</p>',
         ".x{background:linear-gradient(to bottom left,#f008 -20%,transparent 120%)}"
         "@media screen{@supports (display:grid){.a{background-color:bogus(1)}}}"
         "p{background:url('a!b.png') repeat-x 10px 20px/auto padding-box content-box !important}")


def html_page_seeds():
    """html_page builds html_view's documents in process: the same seeds and regression
    inputs (those made by hand included), copied."""
    for kind in ("corpus", "regressions"):
        source = os.path.join(HERE, kind, "html_view")
        for name in sorted(os.listdir(source)):
            with open(os.path.join(source, name), "rb") as data:
                write(kind + "/html_page", name, data.read())


def html_wire_seeds():
    """What a page helper sends HtmlView's side (fuzz/html_wire.cpp): the first byte picks a
    stream of frames (0) or the payload of a Built (1), Build (2), Paint (3) or NeedResources (4). Frames are a
    kind byte, a u32 length and the payload; numbers in the machine's order (little-endian). Then
    one record of the launcher's socket: the launcher's, as the application reads it (5), or the
    application's, as the launcher reads it (6)."""
    def text(value):
        data = value.encode()
        return struct.pack("<I", len(data)) + data

    def frame(kind, payload):
        return struct.pack("<BI", kind, len(payload)) + payload

    # Results: 1 loaded, 5 too complex (HtmlPageProtocol's wireLoadResult). Links: kind, URL and
    # their boxes (a wrapped link has one a line).
    # The page's background: opaque ARGB (dark blue).
    built = (struct.pack("<Bdd", 1, 375.0, 1200.5) + text("https://x.example/help/") +
             struct.pack("<I", 0xff102040) + struct.pack("<QQQ", 1200, 300, 0) +
             struct.pack("<I", 2) + text("top") + struct.pack("<d", 0) + text("end") +
             struct.pack("<d", 1100) +
             struct.pack("<I", 1) + text("https://x.example/big.png") +
             struct.pack("<I", 2) + struct.pack("<B", 1) + text("https://x.example/a.html") +
             struct.pack("<Idddddddd", 2, 10, 20, 100, 18, 0, 38, 40, 18) +
             struct.pack("<B", 2) + text("https://x.example/s?q=x") +
             struct.pack("<Idddd", 1, 10, 60, 80, 24))
    refused = struct.pack("<Bdd", 5, 0, 0) + text("") + struct.pack("<IQQQIII", 0xffffffff, 0, 0, 0, 0, 0, 0)
    build = struct.pack("<ddd", 375, 667, 2) + text("https://x.example/help/Help.html") + text("<p>hi</p>")
    paint = struct.pack("<dddII", 0, 256, 2, 256, 256)
    tile = struct.pack("<II", 2, 2) + b"\xff\x20\x40\x60" * 4
    batch = struct.pack("<I", 3) + text("https://x.example/a.css") + text("https://x.example/b.png") + \
        text("https://x.example/c.png")
    stream = (frame(1, struct.pack("<I", 1)) + frame(9, batch) +
              frame(3, text("https://x.example/a.css")) +
              frame(5, b"\x02" + text("a line of the helper's log")) + frame(6, built) +
              frame(8, tile))
    write("corpus/html_wire", "stream", b"\x00" + stream)
    write("corpus/html_wire", "stream_refused", b"\x00" + frame(1, struct.pack("<I", 1)) +
          frame(6, refused))
    write("corpus/html_wire", "built", b"\x01" + built)
    write("corpus/html_wire", "built_refused", b"\x01" + refused)
    write("corpus/html_wire", "build", b"\x02" + build)
    write("corpus/html_wire", "paint", b"\x03" + paint)
    write("corpus/html_wire", "batch", b"\x04" + batch)
    # A batch naming one URL more than its cap allows.
    write("corpus/html_wire", "batch_over_cap", b"\x04" + struct.pack("<I", 81) + text("a") * 81)
    # A frame header claiming more than its kind may carry, then one claiming the most a tile
    # may (the reader must allocate no more than that, and only once the header is read).
    write("corpus/html_wire", "frame_over_cap", b"\x00" + struct.pack("<BI", 1, 5) + b"\x00" * 5)
    write("corpus/html_wire", "frame_tile_at_cap", b"\x00" + struct.pack("<BI", 8, 8 + 512 * 512 * 4) +
          struct.pack("<II", 512, 512))
    # The launcher's records (HtmlLauncherProtocol.h): a helper started, one ended by a signal;
    # the application's: a start request, a grant, an answer, an end.
    write("corpus/html_wire", "launcher_started", b"\x05" + struct.pack("<BQI", 3, 7, 4242))
    write("corpus/html_wire", "launcher_ended", b"\x05" + struct.pack("<BQBI", 5, 7, 2, 9))
    write("corpus/html_wire", "launcher_start", b"\x06" + struct.pack("<BQIIIII", 2, 7, 0, 500, 200, 3000, 100) +
          text("/bin/true"))
    write("corpus/html_wire", "launcher_grant", b"\x06" + struct.pack("<BQI", 6, 7, 500000))
    write("corpus/html_wire", "launcher_answered", b"\x06" + struct.pack("<BQ", 7, 7))
    write("corpus/html_wire", "launcher_end", b"\x06" + struct.pack("<BQ", 8, 7))


if __name__ == "__main__":
    for folder in ("corpus", "regressions"):
        os.makedirs(os.path.join(HERE, folder), exist_ok=True)
    image_seeds()
    svg_seeds()
    svg_budget_seeds()
    css_seeds()
    data_seeds()
    html_seeds()
    html_page_seeds()
    html_wire_seeds()
