"""Writes a small Word document (.docx) for the demo's work file:

    make_demo_docx.py OUT.docx "title" "paragraph" ...

A .docx is a ZIP of a few XML parts; this writes the least Word and
LibreOffice open: the content types, the package relationship and the body.
"""

import sys
import zipfile
from xml.sax.saxutils import escape

CONTENT_TYPES = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">
<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>
<Default Extension="xml" ContentType="application/xml"/>
<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>
</Types>"""

RELATIONSHIPS = """<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>
</Relationships>"""


def document(title, paragraphs):
    runs = ['<w:p><w:pPr><w:jc w:val="center"/></w:pPr><w:r><w:rPr><w:b/><w:sz w:val="32"/></w:rPr>'
            '<w:t>%s</w:t></w:r></w:p>' % escape(title)]
    runs += ["<w:p><w:r><w:t>%s</w:t></w:r></w:p>" % escape(p) for p in paragraphs]
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
            '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
            "<w:body>%s</w:body></w:document>" % "".join(runs))


def main():
    out, title, *paragraphs = sys.argv[1:]
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", CONTENT_TYPES)
        z.writestr("_rels/.rels", RELATIONSHIPS)
        z.writestr("word/document.xml", document(title, paragraphs))
    return 0


if __name__ == "__main__":
    sys.exit(main())
