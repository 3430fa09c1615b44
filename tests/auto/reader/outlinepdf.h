#ifndef READERTESTS_OUTLINEPDF_H
#define READERTESTS_OUTLINEPDF_H

#include <testdocs.h>

#include <QtCore/QByteArray>
#include <QtCore/QVector>

// A three-page PDF (612 × 792 points) written object by object, to give it what the test kit's
// writers do not: an outline and an information dictionary. Page 1 says "Hello reader"; the
// outline: "Intro" to page 1, "Body" to page 2 at 200 points from the top with a child
// "Detail" to page 3, and "Nowhere" without a target.
inline QByteArray OutlinePdf()
{
    const auto content = [](const QByteArray &text) -> QByteArray {
        const QByteArray stream = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
        return "<< /Length " + QByteArray::number(stream.size()) + " >>\nstream\n" + stream
            + "\nendstream";
    };
    const QVector<QByteArray> objects = {
        "<< /Type /Catalog /Pages 3 0 R /Outlines 10 0 R >>",
        "<< /Title (Reader test) /Author (Ann Example) /Producer (hand written) "
        "/CreationDate (D:20240102030405Z) >>",
        "<< /Type /Pages /Kids [4 0 R 5 0 R 6 0 R] /Count 3 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 7 0 R "
        "/Resources << /Font << /F1 9 0 R >> >> >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 8 0 R "
        "/Resources << /Font << /F1 9 0 R >> >> >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 612 792] /Contents 15 0 R "
        "/Resources << /Font << /F1 9 0 R >> >> >>",
        content("Hello reader"),
        content("Second page"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Outlines /First 11 0 R /Last 14 0 R /Count 4 >>",
        "<< /Title (Intro) /Parent 10 0 R /Next 12 0 R /Dest [4 0 R /XYZ 0 792 0] >>",
        "<< /Title (Body) /Parent 10 0 R /Prev 11 0 R /Next 14 0 R /First 13 0 R /Last 13 0 R "
        "/Count 1 /Dest [5 0 R /XYZ 0 592 0] >>",
        "<< /Title (Detail) /Parent 12 0 R /Dest [6 0 R /XYZ 0 792 0] >>",
        "<< /Title (Nowhere) /Parent 10 0 R /Prev 12 0 R >>",
        content("Third"),
    };
    return testdocs::pdfFromObjects(objects, " /Info 2 0 R");
}

#endif // READERTESTS_OUTLINEPDF_H
