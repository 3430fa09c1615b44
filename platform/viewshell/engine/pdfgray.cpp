/*
 * Turns the pages of a PDF grey in two passes. ConvertPage first runs the content, forms, Type3
 * glyphs, images and annotation appearances through a check that writes nothing, and the grey data
 * is made later, when qpdf writes the document and calls GrayStreams back. GrayContentFilter
 * serves both passes, and whether it holds a converter decides which one it is in. Something it
 * cannot convert, such as a pattern or a shading, refuses the page with a reason. Forms, images
 * and indirect Type3 fonts are remembered by object number as converted or unconvertible, so pages
 * that share them do not work through them again.
 */
#include "pdfgray.h"

#include <QtCore/QByteArray>

#include <qpdf/Buffer.hh>
#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/Pl_QPDFTokenizer.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFTokenizer.hh>

#include <algorithm>
#include <exception>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace viewshell {

namespace {

// Forms inside forms deeper than this are not followed: such a page is painted instead.
constexpr int MaxFormDepth = 12;

using Token = QPDFTokenizer::Token;

// A colour space reduced to what the conversion needs. A default-made one is Gray, the space a
// page's content starts in, so a filter's first State needs no setting up.
struct ColorSpace
{
    // Calibrated and ICC spaces are folded into Gray, Rgb or Cmyk by their family or component
    // count. Indexed keeps its own kind because its operand is a table position and not a colour.
    enum class Kind { Gray, Rgb, Cmyk, Indexed, Other };
    Kind kind = Kind::Gray;
    Kind base = Kind::Gray; // of an Indexed space
    int highest = 0; // the highest index of an Indexed space
    std::string table; // its colour table, `base` components per entry
    std::string what; // why an Other space cannot be converted
};

// Operands outside 0..1 are legal to meet in a file; they count as the nearest end of the range.
double Clamp(double value)
{
    return std::max(0.0, std::min(1.0, value));
}

// `c` must hold ComponentsOf(kind) values in 0..1 terms. Pure green, 0 1 0 in RGB, gives 0.59.
double GrayOf(ColorSpace::Kind kind, const double *c)
{
    switch (kind) {
    case ColorSpace::Kind::Rgb:
        return Clamp(0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2]);
    case ColorSpace::Kind::Cmyk:
        // CMYK counts ink, so the weighted sum is taken from 1. The sum is clamped first: 0.2 0 0
        // 0.5 gives 1 - (0.06 + 0.5) = 0.44, while four full inks sum to 2, count as 1 and give
        // black.
        return 1.0 - Clamp(0.3 * c[0] + 0.59 * c[1] + 0.11 * c[2] + c[3]);
    case ColorSpace::Kind::Gray:
        return Clamp(c[0]);
    case ColorSpace::Kind::Indexed:
    case ColorSpace::Kind::Other:
        break;
    }
    // Indexed colours have to go through IndexedGray, which calls back here with the base space;
    // Other ones are refused before a grey is asked for.
    return 0.0;
}

// How many operands or samples make one colour. An Indexed colour is a single index, whatever its
// base space has.
int ComponentsOf(ColorSpace::Kind kind)
{
    switch (kind) {
    case ColorSpace::Kind::Rgb:
        return 3;
    case ColorSpace::Kind::Cmyk:
        return 4;
    case ColorSpace::Kind::Gray:
    case ColorSpace::Kind::Indexed:
        return 1;
    case ColorSpace::Kind::Other:
        break;
    }
    return 0;
}

// The grey (0..1) of entry `index` of an Indexed space.
double IndexedGray(const ColorSpace &space, int index)
{
    const int n = ComponentsOf(space.base);
    // An index outside the table takes the nearest entry; the outer max also turns a negative
    // `highest` into entry 0.
    index = std::max(0, std::min(space.highest, index));
    double c[4] = { 0, 0, 0, 0 };
    for (int i = 0; i < n; ++i) {
        // Entries lie back to back: with an RGB base, index 2 reads bytes 6, 7 and 8. Bytes past
        // the end of a short table count as 0 and are not read.
        const size_t at = size_t(index * n + i);
        c[i] = at < space.table.size() ? static_cast<unsigned char>(space.table[at]) / 255.0 : 0.0;
    }
    return GrayOf(space.base, c);
}

// `what` is a noun phrase, because callers put words such as "an image in " before it to build the
// reason.
ColorSpace Other(const std::string &what)
{
    ColorSpace space;
    space.kind = ColorSpace::Kind::Other;
    space.what = what;
    return space;
}

// Takes names with their slash, as qpdf gives them. The short forms /G, /RGB and /CMYK are known
// here too, so colour space arrays of inline images need no expanding before Resolve.
ColorSpace FromFamily(const std::string &name)
{
    ColorSpace space;
    if (name == "/DeviceGray" || name == "/G" || name == "/CalGray")
        space.kind = ColorSpace::Kind::Gray;
    else if (name == "/DeviceRGB" || name == "/RGB" || name == "/CalRGB")
        space.kind = ColorSpace::Kind::Rgb;
    else if (name == "/DeviceCMYK" || name == "/CMYK")
        space.kind = ColorSpace::Kind::Cmyk;
    else if (name == "/Pattern")
        return Other("a pattern");
    else
        return Other("the colour space " + name.substr(1));
    return space;
}

// Reduces a colour space object, a name or an array led by its family name, to a ColorSpace. What
// it cannot handle comes back as Other with the reason, not as an exception of its own.
ColorSpace Resolve(QPDFObjectHandle object, int depth = 0)
{
    if (object.isName())
        return FromFamily(object.getName());
    // `depth` grows with each Indexed base that is followed. Without the limit an Indexed array
    // that names itself as its base would recurse without end; with it, the fourth level is
    // refused.
    if (!object.isArray() || object.getArrayNItems() < 1 || !object.getArrayItem(0).isName()
        || depth > 2)
        return Other("an unreadable colour space");
    const std::string family = object.getArrayItem(0).getName();
    if (family == "/ICCBased") {
        QPDFObjectHandle stream = object.getArrayItem(1);
        // The profile is not read: its component count alone picks the kind, 1 for grey, 3 for RGB
        // and 4 for CMYK. A missing or non-integer count becomes 0 and lands in the default case.
        QPDFObjectHandle n = stream.isStream() ? stream.getDict().getKey("/N") : stream;
        ColorSpace space;
        switch (n.isInteger() ? int(n.getIntValue()) : 0) {
        case 1:
            space.kind = ColorSpace::Kind::Gray;
            return space;
        case 3:
            space.kind = ColorSpace::Kind::Rgb;
            return space;
        case 4:
            space.kind = ColorSpace::Kind::Cmyk;
            return space;
        default:
            return Other("an ICC colour space of unknown size");
        }
    }
    // The array form of a calibrated space carries white point and gamma; they are ignored and the
    // values are treated as plain device values.
    if (family == "/CalRGB" || family == "/CalGray" || family == "/DeviceRGB"
        || family == "/DeviceGray" || family == "/DeviceCMYK")
        return FromFamily(family);
    if (family == "/Indexed" || family == "/I") {
        if (object.getArrayNItems() < 4)
            return Other("an unreadable Indexed colour space");
        // The base is resolved first, since its component count decides how the table is cut into
        // entries.
        const ColorSpace base = Resolve(object.getArrayItem(1), depth + 1);
        if (base.kind == ColorSpace::Kind::Other || base.kind == ColorSpace::Kind::Indexed)
            return Other("an Indexed colour space over " + base.what);
        QPDFObjectHandle highest = object.getArrayItem(2);
        QPDFObjectHandle table = object.getArrayItem(3);
        ColorSpace space;
        space.kind = ColorSpace::Kind::Indexed;
        space.base = base.kind;
        space.highest = highest.isInteger() ? int(highest.getIntValue()) : 0;
        // The table may be a string or a stream, and both end up as raw bytes. Its length is not
        // checked here, because IndexedGray copes with a short one.
        if (table.isString()) {
            space.table = table.getStringValue();
        } else if (table.isStream()) {
            std::shared_ptr<Buffer> data = table.getStreamData(qpdf_dl_generalized);
            space.table.assign(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
        } else {
            return Other("an Indexed colour space without a table");
        }
        return space;
    }
    // Families such as Separation, DeviceN and Lab end here, so a page that uses them is refused
    // with the family's name in the reason.
    return Other("the colour space " + family.substr(1));
}

// A number as content streams take it: plain decimals, no exponent, at most four places.
QByteArray Number(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 4);
    // With the fixed four places there is always a point, so chopping zeros stops there and cannot
    // eat into the integer part: 0.3 goes from "0.3000" to "0.3", and 1 from "1.0000" to "1." and
    // then "1".
    while (text.endsWith('0'))
        text.chop(1);
    if (text.endsWith('.'))
        text.chop(1);
    return text;
}

// The pixels of a colour image (8 bits per component, or Indexed) as 8-bit grey.
bool GrayPixels(QPDFObjectHandle image, std::string *gray, QString *whyNot)
{
    QPDFObjectHandle dict = image.getDict();
    const ColorSpace space = Resolve(dict.getKey("/ColorSpace"));
    auto refuse = [whyNot](const QString &why) {
        *whyNot = why;
        return false;
    };
    if (space.kind == ColorSpace::Kind::Other)
        return refuse(QString::fromStdString("an image in " + space.what));
    // Both are stated in terms of the original samples. Once the pixels are grey, a decode range
    // or a masked colour would no longer mean the same thing.
    if (dict.hasKey("/Decode") || dict.getKey("/Mask").isArray())
        return refuse(QStringLiteral("an image with a decode array or colour key mask"));
    QPDFObjectHandle w = dict.getKey("/Width");
    QPDFObjectHandle h = dict.getKey("/Height");
    QPDFObjectHandle bpcValue = dict.getKey("/BitsPerComponent");
    if (!w.isInteger() || !h.isInteger() || !bpcValue.isInteger() || w.getIntValue() <= 0
        || h.getIntValue() <= 0)
        return refuse(QStringLiteral("an image of unreadable size"));
    const size_t width = size_t(w.getIntValue());
    const size_t height = size_t(h.getIntValue());
    const int bpc = int(bpcValue.getIntValue());
    const bool indexed = space.kind == ColorSpace::Kind::Indexed;
    // Indexed samples may be packed several to a byte; direct colour is accepted only at one byte
    // per component, which the loop below relies on.
    if (indexed ? !(bpc == 1 || bpc == 2 || bpc == 4 || bpc == 8) : bpc != 8)
        return refuse(QStringLiteral("an image of %1 bits per component").arg(bpc));

    std::shared_ptr<Buffer> data;
    try {
        // The highest decode level also undoes lossy compression such as JPEG. A filter qpdf has
        // no decoder for makes this throw, which becomes an ordinary refusal.
        data = image.getStreamData(qpdf_dl_all);
    } catch (const std::exception &) {
        return refuse(QStringLiteral("an image in a compression qpdf cannot decode"));
    }
    const unsigned char *in = data->getBuffer();
    const int n = ComponentsOf(space.kind);
    // Each row of packed samples is padded to a whole byte: 5 pixels of 4 bits take (20 + 7) / 8 =
    // 3 bytes.
    const size_t rowBytes = indexed ? (width * size_t(bpc) + 7) / 8 : width * size_t(n);
    // Extra bytes after the last row are tolerated and ignored; too few refuse the image, because
    // the loop reads every row in full.
    if (data->getSize() < rowBytes * height)
        return refuse(QStringLiteral("an image with too little data"));
    gray->assign(width * height, '\0');
    unsigned char palette[256];
    // All 256 indices are worked out once, so the pixel loop only looks up. Samples above the
    // highest index have an entry as well, that of the last colour.
    if (indexed) {
        for (int i = 0; i < 256; ++i)
            palette[i] = static_cast<unsigned char>(qRound(IndexedGray(space, i) * 255.0));
    }
    for (size_t y = 0; y < height; ++y) {
        const unsigned char *row = in + y * rowBytes;
        char *out = &(*gray)[y * width];
        for (size_t x = 0; x < width; ++x) {
            if (indexed) {
                // The first pixel sits in the high bits of a byte. With 2 bits per sample, x = 5
                // starts at bit 10: byte 1, shift 8 - 2 - 2 = 4, mask 3.
                const size_t bit = x * size_t(bpc);
                const int shift = 8 - bpc - int(bit % 8);
                const int index = (row[bit / 8] >> shift) & ((1 << bpc) - 1);
                out[x] = static_cast<char>(palette[index]);
            } else {
                double c[4];
                for (int i = 0; i < n; ++i)
                    c[i] = row[x * size_t(n) + size_t(i)] / 255.0;
                out[x] = static_cast<char>(qRound(GrayOf(space.kind, c) * 255.0));
            }
        }
    }
    return true;
}

} // namespace

// Gives the grey data of the streams the converter rewrote, when the writer asks for it: each
// content stream is filtered again from its original, each image decoded again, so that no
// rewritten page is held in memory between the conversion and the output. Every stream it
// provides was converted once already, so providing it again gives the same data; a failure
// then (a file changed under the reader) ends the write with qpdf's exception.
class GrayStreams : public QPDFObjectHandle::StreamDataProvider
{
public:
    enum class Kind { PageContents, Form, Image };

    // The scratch stream is made now: nothing may be added to the document while it is written.
    explicit GrayStreams(QPDF *pdf)
        : m_ScratchStream(QPDFObjectHandle::newStream(pdf))
    { }

    // `stream` gets its data from here: `original` (a page dictionary holding the original
    // /Contents, or a copy of the original form or image) rewritten with `resources`.
    void Provide(QPDFObjectHandle stream, Kind kind, QPDFObjectHandle original,
        QPDFObjectHandle resources, const std::shared_ptr<GrayStreams> &self)
    {
        // The object number is the key because it is all that qpdf hands back to
        // provideStreamData.
        m_Records[stream.getObjGen()] = Record { kind, original, resources };
        // `self` must be the shared pointer that owns this object: the stream keeps it, so the
        // provider lives as long as a stream needs it. The two nulls drop the old filter and its
        // parameters, since the data provided is not compressed.
        stream.replaceStreamData(self, QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
    }

    void provideStreamData(QPDFObjGen const &og, Pipeline *pipeline) override;

    // A stream that no page draws, to decode an inline image with; emptied for each use.
    QPDFObjectHandle Scratch()
    {
        // Entries left from one inline image, a /Decode for instance, would otherwise be read as
        // belonging to the next. getKeys returns a set of its own, so removing while looping is
        // fine.
        QPDFObjectHandle dict = m_ScratchStream.getDict();
        for (const std::string &key : dict.getKeys())
            dict.removeKey(key);
        return m_ScratchStream;
    }

private:
    // What is needed to make one stream's data again. `resources` is null for an image, whose
    // colour space is in its own dictionary.
    struct Record
    {
        Kind kind;
        QPDFObjectHandle original;
        QPDFObjectHandle resources;
    };
    std::map<QPDFObjGen, Record> m_Records;
    QPDFObjectHandle m_ScratchStream;
};

// Rewrites one content stream's colour operators to grey, following q/Q for the current fill
// and stroke spaces. With a converter it also converts the forms, images and Type3 glyphs the
// stream draws; without one it only rewrites (as when a converted stream is provided again).
class GrayContentFilter : public QPDFObjectHandle::TokenFilter
{
public:
    GrayContentFilter(PdfGrayConverter *converter, GrayStreams *streams, QPDFObjectHandle resources)
        : m_Converter(converter)
        , m_Streams(streams)
        , m_Resources(resources)
    { }

    // Operands come before their operator, so tokens are gathered until a word arrives. That
    // operator then either writes them out unchanged with itself or replaces them with a grey
    // equivalent.
    void handleToken(const Token &token) override
    {
        if (m_InInlineImage) {
            InlineImageToken(token);
            return;
        }
        // Spaces and comments are gathered too, which lets an operator that is passed on come out
        // exactly as it was spaced.
        if (token.getType() != QPDFTokenizer::tt_word) {
            m_Operands.push_back(token);
            return;
        }
        const std::string &op = token.getValue();
        if (op == "rg" || op == "RG" || op == "k" || op == "K") {
            const bool cmyk = op == "k" || op == "K";
            SetColor(cmyk ? ColorSpace::Kind::Cmyk : ColorSpace::Kind::Rgb,
                (op == "RG" || op == "K") ? "G" : "g", token);
            (op == "RG" || op == "K" ? m_State.stroke : m_State.fill) = ColorSpace();
        } else if (op == "cs" || op == "CS") {
            SetSpace(op == "CS", token);
        } else if (op == "sc" || op == "scn" || op == "SC" || op == "SCN") {
            SetComponents(op, token);
        } else if (op == "q") {
            m_Stack.push_back(m_State);
            Pass(token);
        } else if (op == "Q") {
            // A Q without its q changes no state here, but it is still passed on.
            if (!m_Stack.empty()) {
                m_State = m_Stack.back();
                m_Stack.pop_back();
            }
            Pass(token);
        } else if (op == "sh") {
            // A shading takes its colours from a dictionary and functions that are not converted,
            // so the whole page or form is refused.
            Refuse("a shading");
            Pass(token);
        } else if (op == "Do") {
            // The operator itself stays as it is: the object it names is converted in place and
            // keeps its name and number.
            Draw();
            Pass(token);
        } else if (op == "Tf") {
            SetFont();
            Pass(token);
        } else if (op == "BI") {
            // What was gathered before BI has to go out first, or it would end up behind the
            // image.
            Flush();
            m_InInlineImage = true;
            m_Inline.assign(1, token);
        } else {
            Pass(token);
        }
    }

    void handleEOF() override
    {
        // Has no effect after a finished image, because InlineImageToken empties the list at EI.
        WriteInline(); // an image the stream does not end
        // Tokens after the last operator are still waiting, and would be missing from the output
        // without this.
        Flush();
    }

    // Read by ConvertPage and ConvertForm once the stream has been filtered. It never goes back to
    // true, so a filter object serves one stream.
    bool ok = true;
    std::string whyNot;

private:
    // A filter with a converter only checks that the stream can be made grey: its output is
    // dropped, so it writes nothing.
    bool Checking() const { return m_Converter != nullptr; }

    void Emit(const std::string &text)
    {
        if (!Checking())
            write(text);
    }

    // Clearing happens in both modes; only the writing depends on the mode. Otherwise operands
    // would pile up during a check and be counted for the wrong operator.
    void Flush()
    {
        if (!Checking()) {
            for (const Token &operand : m_Operands)
                writeToken(operand);
        }
        m_Operands.clear();
    }

    void Pass(const Token &token)
    {
        Flush();
        if (!Checking())
            writeToken(token);
    }

    void Refuse(const std::string &what)
    {
        // The first reason is kept. Filtering goes on after it, so later refusals must not
        // overwrite the text.
        if (ok)
            whyNot = what;
        ok = false;
    }

    // The numbers among the operands, or false when another kind of operand is there.
    bool Numbers(std::vector<double> *out, std::string *lastName = nullptr) const
    {
        // Appends to `out`. A name is accepted only when the caller passes `lastName`, which is
        // how SetComponents tells a pattern from a colour.
        for (const Token &operand : m_Operands) {
            switch (operand.getType()) {
            case QPDFTokenizer::tt_integer:
            case QPDFTokenizer::tt_real:
                out->push_back(QByteArray::fromStdString(operand.getValue()).toDouble());
                break;
            case QPDFTokenizer::tt_space:
            case QPDFTokenizer::tt_comment:
                break;
            case QPDFTokenizer::tt_name:
                if (lastName)
                    *lastName = operand.getValue();
                else
                    return false;
                break;
            default:
                return false;
            }
        }
        return true;
    }

    // Replaces the operands and operator together: "0 0 0 1 k" becomes " 0 g", and "1 0 0 rg"
    // becomes " 0.3 g". The leading space is needed because the separators were among the dropped
    // operands.
    void SetColor(ColorSpace::Kind kind, const char *grayOp, const Token &token)
    {
        std::vector<double> c;
        if (!Numbers(&c) || int(c.size()) != ComponentsOf(kind)) {
            Pass(token); // a malformed operator is left as the reader finds it
            return;
        }
        m_Operands.clear(); // the spaces too: each replacement brings its own
        Emit(QByteArray(' ' + Number(GrayOf(kind, c.data())) + ' ' + grayOp).toStdString());
    }

    // Handles cs and CS. The original space is remembered even when the output says /DeviceGray,
    // because the colour operators that follow still give their values in the original one.
    void SetSpace(bool stroke, const Token &token)
    {
        const std::string name = OperandName();
        ColorSpace space = FromFamily(name);
        QPDFObjectHandle named = m_Resources.isDictionary() ? m_Resources.getKey("/ColorSpace")
                                                            : QPDFObjectHandle::newNull();
        // A name defined in the resources wins. FromFamily only knows the built-in names and calls
        // one like /CS0 an Other space, so this lookup has to come before the refusal below.
        if (named.isDictionary() && named.hasKey(name))
            space = Resolve(named.getKey(name));
        (stroke ? m_State.stroke : m_State.fill) = space;
        // In a grey space the operands that follow are grey already, so the operator can stay. An
        // Other space stays as well, but refuses the stream.
        if (space.kind == ColorSpace::Kind::Gray || space.kind == ColorSpace::Kind::Other) {
            if (space.kind == ColorSpace::Kind::Other)
                Refuse(space.what);
            Pass(token);
            return;
        }
        m_Operands.clear();
        std::string text = stroke ? " /DeviceGray CS" : " /DeviceGray cs";
        // Selecting a space also sets its first colour. That is black for RGB and CMYK as for
        // DeviceGray, but an Indexed space starts with whatever colour its entry 0 has.
        if (space.kind == ColorSpace::Kind::Indexed) // starts at entry 0, not at black
            text += ' ' + Number(IndexedGray(space, 0)).toStdString() + (stroke ? " SC" : " sc");
        Emit(text);
    }

    // Rewrites a colour given in the space last chosen by SetSpace. The output is always the plain
    // sc or SC with one number, which suits the /DeviceGray written there.
    void SetComponents(const std::string &op, const Token &token)
    {
        const bool stroke = op == "SC" || op == "SCN";
        const ColorSpace &space = stroke ? m_State.stroke : m_State.fill;
        std::vector<double> c;
        std::string pattern;
        // Passed on unchanged: colours in a grey space, those in a space already refused, and
        // operands that are not all numbers. A name among the operands means a pattern, which also
        // refuses the stream.
        if (space.kind == ColorSpace::Kind::Gray || space.kind == ColorSpace::Kind::Other
            || !Numbers(&c, &pattern) || !pattern.empty()) {
            if (!pattern.empty())
                Refuse("a pattern");
            Pass(token);
            return;
        }
        double gray = 0.0;
        // The single operand is a table position, not a shade: "2 sc" gives the grey of entry 2.
        if (space.kind == ColorSpace::Kind::Indexed && c.size() == 1)
            gray = IndexedGray(space, int(c[0]));
        else if (int(c.size()) == ComponentsOf(space.kind))
            gray = GrayOf(space.kind, c.data());
        else {
            Pass(token);
            return;
        }
        m_Operands.clear();
        Emit(QByteArray(' ' + Number(gray) + (stroke ? " SC" : " sc")).toStdString());
    }

    // The name among the operands (the last one), or an empty string.
    std::string OperandName() const
    {
        std::string name;
        for (const Token &operand : m_Operands) {
            if (operand.getType() == QPDFTokenizer::tt_name)
                name = operand.getValue();
        }
        return name;
    }

    // A Type3 font draws its glyphs with content streams of its own.
    void SetFont()
    {
        // Fonts are dealt with in the check only. By the time a stream is rewritten, its glyph
        // streams have records of their own.
        if (!m_Converter || !m_Resources.isDictionary())
            return;
        QPDFObjectHandle fonts = m_Resources.getKey("/Font");
        const std::string name = OperandName();
        // A font the resources do not hold is no reason to refuse; the operator is passed on as it
        // stands.
        if (!fonts.isDictionary() || name.empty() || !fonts.hasKey(name))
            return;
        QString why;
        if (!m_Converter->ConvertType3Font(fonts.getKey(name), m_Resources, &why))
            Refuse(why.toStdString());
    }

    // Converts what Do draws, during the check only. A name that leads to no stream, or to one
    // that is neither a form nor an image, is left alone without a refusal.
    void Draw()
    {
        if (!m_Converter)
            return;
        const std::string name = OperandName();
        QPDFObjectHandle xobjects = m_Resources.isDictionary() ? m_Resources.getKey("/XObject")
                                                               : QPDFObjectHandle::newNull();
        if (!xobjects.isDictionary() || !xobjects.hasKey(name))
            return;
        QPDFObjectHandle object = xobjects.getKey(name);
        if (!object.isStream())
            return;
        QPDFObjectHandle subtype = object.getDict().getKey("/Subtype");
        QString why;
        bool converted = true;
        if (subtype.isName() && subtype.getName() == "/Form")
            converted = m_Converter->ConvertForm(object, m_Resources, &why);
        else if (subtype.isName() && subtype.getName() == "/Image")
            converted = m_Converter->ConvertImage(object, &why);
        if (!converted)
            Refuse(why.toStdString());
    }

    // Collects an inline image up to EI, then writes it grey or, when that is not possible, as
    // it was (a colour one then keeps the page from being converted).
    void InlineImageToken(const Token &token)
    {
        m_Inline.push_back(token);
        if (token.getType() == QPDFTokenizer::tt_word && token.getValue() == "EI") {
            m_InInlineImage = false;
            FinishInlineImage();
            m_Inline.clear();
        }
    }

    // Inline images may use short names. Keys and values need separate tables because /I means
    // /Interpolate as a key and /Indexed as a value. A name in neither table comes back unchanged.
    static std::string Expanded(const std::string &name, bool key)
    {
        static const char *const keys[][2]
            = { { "/BPC", "/BitsPerComponent" }, { "/CS", "/ColorSpace" }, { "/D", "/Decode" },
                  { "/DP", "/DecodeParms" }, { "/F", "/Filter" }, { "/H", "/Height" },
                  { "/IM", "/ImageMask" }, { "/I", "/Interpolate" }, { "/W", "/Width" } };
        static const char *const values[][2] = { { "/G", "/DeviceGray" }, { "/RGB", "/DeviceRGB" },
            { "/CMYK", "/DeviceCMYK" }, { "/I", "/Indexed" }, { "/AHx", "/ASCIIHexDecode" },
            { "/A85", "/ASCII85Decode" }, { "/LZW", "/LZWDecode" }, { "/Fl", "/FlateDecode" },
            { "/RL", "/RunLengthDecode" }, { "/CCF", "/CCITTFaxDecode" },
            { "/DCT", "/DCTDecode" } };
        if (key) {
            for (const auto &pair : keys) {
                if (name == pair[0])
                    return pair[1];
            }
            return name;
        }
        for (const auto &pair : values) {
            if (name == pair[0])
                return pair[1];
        }
        return name;
    }

    void WriteInline()
    {
        if (Checking())
            return;
        for (const Token &t : m_Inline)
            writeToken(t);
    }

    void FinishInlineImage()
    {
        // Rebuilds the dictionary as text for qpdf to parse. Leaving out the words drops BI, ID
        // and EI, so "BI /W 2 /H 1 /CS /RGB ID" becomes "<< /W 2 /H 1 /CS /RGB >>".
        std::string dictText = "<<";
        std::string data;
        for (const Token &t : m_Inline) {
            if (t.getType() == QPDFTokenizer::tt_inline_image)
                data = t.getValue();
            else if (t.getType() != QPDFTokenizer::tt_word
                && t.getType() != QPDFTokenizer::tt_space)
                dictText += ' ' + t.getRawValue();
        }
        dictText += " >>";
        QPDFObjectHandle dict;
        try {
            // parse throws on text it cannot read; the image is then written as it was found and
            // the stream is not refused for it.
            dict = QPDFObjectHandle::parse(dictText);
        } catch (const std::exception &) {
            WriteInline();
            return;
        }
        if (!dict.isDictionary()) {
            WriteInline();
            return;
        }
        // There are no streams when an appearance string is filtered, and so nothing to decode an
        // image with.
        if (!m_Streams) {
            WriteInline();
            return;
        }
        // The image is laid out as an ordinary image stream with full key names, so that
        // GrayPixels can read it like any other.
        QPDFObjectHandle stream = m_Streams->Scratch();
        QPDFObjectHandle full = stream.getDict();
        // Filter and parameters are held back from the dictionary because replaceStreamData sets
        // them together with the data.
        QPDFObjectHandle filter = QPDFObjectHandle::newNull();
        QPDFObjectHandle parms = QPDFObjectHandle::newNull();
        for (const std::string &key : dict.getKeys()) {
            const std::string name = Expanded(key, true);
            QPDFObjectHandle value = dict.getKey(key);
            if (value.isName())
                value = QPDFObjectHandle::newName(Expanded(value.getName(), false));
            // Several filters come as an array, whose names need expanding one by one. Items that
            // are not names are kept as they are.
            if (name == "/Filter" && value.isArray()) {
                QPDFObjectHandle names = QPDFObjectHandle::newArray();
                for (int i = 0; i < value.getArrayNItems(); ++i) {
                    QPDFObjectHandle item = value.getArrayItem(i);
                    names.appendItem(item.isName()
                            ? QPDFObjectHandle::newName(Expanded(item.getName(), false))
                            : item);
                }
                value = names;
            }
            // Looked up by the name as the stream writes it, before expansion, since that is the
            // key the resources use.
            if (name == "/ColorSpace" && value.isName() && m_Resources.isDictionary()
                && m_Resources.getKey("/ColorSpace").isDictionary()
                && m_Resources.getKey("/ColorSpace").hasKey(dict.getKey(key).getName()))
                value = m_Resources.getKey("/ColorSpace").getKey(dict.getKey(key).getName());
            if (name == "/Filter")
                filter = value;
            else if (name == "/DecodeParms")
                parms = value;
            else
                full.replaceKey(name, value);
        }
        // A stencil mask is painted in the current colour, which is rewritten elsewhere. It is
        // written unchanged, as is an image that names no colour space or a grey one.
        QPDFObjectHandle mask = full.getKey("/ImageMask");
        if ((mask.isBool() && mask.getBoolValue()) || !full.hasKey("/ColorSpace")
            || Resolve(full.getKey("/ColorSpace")).kind == ColorSpace::Kind::Gray) {
            WriteInline();
            return;
        }
        stream.replaceStreamData(data, filter, parms);
        std::string gray;
        QString why;
        const bool converted = GrayPixels(stream, &gray, &why);
        stream.replaceStreamData(
            std::string(), QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        if (!converted) {
            // The image is written as it was in any case, so the output stays a complete content
            // stream whatever the caller makes of the refusal.
            Refuse("a colour inline image: " + why.toStdString());
            WriteInline();
            return;
        }
        // The check only needed to know that decoding works; building the text would be wasted.
        if (Checking())
            return;
        // Written as hex because its digits cannot be mistaken for the EI that ends the image, as
        // raw bytes could be. A grey of 150 becomes "96", and the closing ">" marks the end of the
        // data.
        static const char hex[] = "0123456789abcdef";
        std::string text = " BI /W " + std::to_string(full.getKey("/Width").getIntValue()) + " /H "
            + std::to_string(full.getKey("/Height").getIntValue()) + " /CS /G /BPC 8 /F /AHx ID ";
        text.reserve(text.size() + gray.size() * 2 + 8);
        for (unsigned char byte : gray) {
            text += hex[byte >> 4];
            text += hex[byte & 15];
        }
        text += "> EI";
        Emit(text);
    }

    // The part of the graphics state that q saves and Q restores and that matters here: the spaces
    // in which fill and stroke colours are given.
    struct State
    {
        ColorSpace fill;
        ColorSpace stroke;
    };

    // Null when the filter rewrites; set when it checks, and then nothing is written.
    PdfGrayConverter *m_Converter;
    GrayStreams *m_Streams;
    QPDFObjectHandle m_Resources;
    // Every token since the last operator, spaces and comments included.
    std::vector<Token> m_Operands;
    State m_State;
    std::vector<State> m_Stack;
    bool m_InInlineImage = false;
    std::vector<Token> m_Inline; // BI up to EI
};

// Called by qpdf while it writes the document. The filters get no converter here, so they only
// rewrite and neither add records nor change other objects.
void GrayStreams::provideStreamData(QPDFObjGen const &og, Pipeline *pipeline)
{
    const auto it = m_Records.find(og);
    if (it == m_Records.end())
        throw std::logic_error("no grey data for object " + og.unparse(' '));
    Record record = it->second;
    switch (record.kind) {
    // The original is the holder dictionary from ConvertPage, and filterContents reads its
    // /Contents, one stream or an array of them, as a single content stream.
    case Kind::PageContents: {
        GrayContentFilter filter(nullptr, this, record.resources);
        QPDFPageObjectHelper(record.original).filterContents(&filter, pipeline);
        return;
    }
    case Kind::Form: {
        GrayContentFilter filter(nullptr, this, record.resources);
        record.original.filterAsContents(&filter, pipeline);
        return;
    }
    case Kind::Image: {
        std::string gray;
        QString why;
        if (!GrayPixels(record.original, &gray, &why))
            throw std::runtime_error("cannot make an image grey again: " + why.toStdString());
        pipeline->write(reinterpret_cast<const unsigned char *>(gray.data()), gray.size());
        // The pixels are written directly here, so the provider also has to tell the pipeline that
        // the data is complete.
        pipeline->finish();
        return;
    }
    }
}

namespace {

// A colour as an annotation gives it ([], [gray], [r g b] or [c m y k]), made [gray].
void GrayColourEntry(QPDFObjectHandle dict, const char *key)
{
    QPDFObjectHandle colour = dict.getKey(key);
    if (!colour.isArray())
        return;
    const int n = colour.getArrayNItems();
    // No entries means no colour and one is grey already, so only the RGB and CMYK lengths are
    // touched: [0 1 0] becomes [0.59].
    if (n != 3 && n != 4)
        return;
    double c[4];
    for (int i = 0; i < n; ++i) {
        if (!colour.getArrayItem(i).isNumber())
            return;
        c[i] = colour.getArrayItem(i).getNumericValue();
    }
    const double gray = GrayOf(n == 3 ? ColorSpace::Kind::Rgb : ColorSpace::Kind::Cmyk, c);
    // A new array replaces the old one instead of being edited in place, as the old one may be
    // shared with another object.
    QPDFObjectHandle grey = QPDFObjectHandle::newArray();
    grey.appendItem(QPDFObjectHandle::newReal(Number(gray).toStdString()));
    dict.replaceKey(key, grey);
}

// A transparency group (of a page or a form) blends in the colour space it names: an RGB or
// CMYK one would have viewers and printers composite the grey content in colour, and a
// printer lay neutral greys down with colour inks. Grey content blends in grey.
void GrayBlendingSpace(QPDFObjectHandle dict)
{
    // Only a colour space that is already named is changed; a group without /CS is not given one.
    QPDFObjectHandle group = dict.isDictionary() ? dict.getKey("/Group") : dict;
    if (group.isDictionary() && group.hasKey("/CS"))
        group.replaceKey("/CS", QPDFObjectHandle::newName("/DeviceGray"));
}

// A default appearance string (as form fields and free text give it): its colour operators
// are rewritten as a content stream's are.
void GrayAppearanceString(QPDFObjectHandle dict)
{
    QPDFObjectHandle da = dict.getKey("/DA");
    if (!da.isString())
        return;
    const std::string text = da.getStringValue();
    // With no converter the filter writes, and with no streams or resources it looks nothing up.
    // "/Helv 12 Tf 1 0 0 rg" comes out as "/Helv 12 Tf 0.3 g".
    GrayContentFilter filter(nullptr, nullptr, QPDFObjectHandle::newNull());
    Pl_Buffer buffer("gray appearance string");
    Pl_QPDFTokenizer tokenizer("appearance string", &filter, &buffer);
    tokenizer.write(reinterpret_cast<const unsigned char *>(text.data()), text.size());
    // The buffer can be taken only after finish, which also sends the last tokens through the
    // filter.
    tokenizer.finish();
    std::unique_ptr<Buffer> data(buffer.getBuffer());
    const std::string gray(reinterpret_cast<const char *>(data->getBuffer()), data->getSize());
    // A string that is grey already comes out the same, so going over a shared parent field again
    // for each of its annotations changes nothing.
    if (gray != text)
        dict.replaceKey("/DA", QPDFObjectHandle::newString(gray));
}

} // namespace

// The streams object is shared because qpdf keeps it as the data provider of the converted
// streams. It has no pointer back to the converter.
PdfGrayConverter::PdfGrayConverter(QPDF *pdf)
    : m_Pdf(pdf)
    , m_Streams(std::make_shared<GrayStreams>(pdf))
{ }

PdfGrayConverter::~PdfGrayConverter() = default;

// The page's own /Contents is replaced last, after everything that can refuse. On false it is
// still the original, though forms and images converted up to then stay grey.
bool PdfGrayConverter::ConvertPage(QPDFPageObjectHelper page, QString *whyNot)
{
    try {
        // Resources may be inherited from the page tree; false asks for them without making a
        // private copy for this page.
        QPDFObjectHandle resources = page.getAttribute("/Resources", false);
        GrayContentFilter filter(this, m_Streams.get(), resources);
        // Only whether it can be done is found here: the grey content is made while writing.
        Pl_Discard discard;
        // This is where the objects the page draws are converted too, through the filter's calls
        // back to ConvertForm, ConvertImage and ConvertType3Font.
        page.filterContents(&filter, &discard);
        if (!filter.ok) {
            *whyNot = QString::fromStdString(filter.whyNot);
            return false;
        }
        // Annotations show their appearance streams: those are content too.
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i) {
            QPDFObjectHandle normal = annots.getArrayItem(i).isDictionary()
                ? annots.getArrayItem(i).getKey("/AP")
                : QPDFObjectHandle::newNull();
            normal = normal.isDictionary() ? normal.getKey("/N") : QPDFObjectHandle::newNull();
            // The normal appearance is either one stream or a dictionary with a stream for each
            // state, such as on and off of a check box. All states are converted, whichever is
            // showing now.
            std::vector<QPDFObjectHandle> forms;
            if (normal.isStream())
                forms.push_back(normal);
            else if (normal.isDictionary())
                for (const std::string &state : normal.getKeys())
                    forms.push_back(normal.getKey(state));
            for (QPDFObjectHandle &form : forms) {
                if (form.isStream() && !ConvertForm(form, resources, whyNot))
                    return false;
            }
        }
        // A second loop, so that no annotation's colours change before every appearance stream has
        // been accepted.
        for (int i = 0; annots.isArray() && i < annots.getArrayNItems(); ++i)
            ConvertAnnotationColours(annots.getArrayItem(i));
        GrayBlendingSpace(page.getObjectHandle());

        QPDFObjectHandle original = page.getObjectHandle().getKey("/Contents");
        if (original.isStream() || original.isArray()) {
            // The page is about to point at the new stream. The holder keeps the original contents
            // reachable; read through the page, the new stream would be asked for its own data
            // while making it.
            QPDFObjectHandle holder = QPDFObjectHandle::newDictionary();
            holder.replaceKey("/Contents", original);
            QPDFObjectHandle contents = QPDFObjectHandle::newStream(m_Pdf);
            m_Streams->Provide(
                contents, GrayStreams::Kind::PageContents, holder, resources, m_Streams);
            page.getObjectHandle().replaceKey("/Contents", contents);
        }
        return true;
    } catch (const std::exception &e) {
        // An exception skips the decrements in ConvertForm, and a depth left too high would make
        // later pages look too deeply nested.
        m_Depth = 0;
        *whyNot = QString::fromLocal8Bit(e.what());
        return false;
    }
}

void PdfGrayConverter::ConvertAnnotationColours(QPDFObjectHandle annotation)
{
    if (!annotation.isDictionary())
        return;
    // What a viewer draws an annotation with when it has no appearance stream (or makes one).
    GrayColourEntry(annotation, "/C");
    GrayColourEntry(annotation, "/IC");
    QPDFObjectHandle mk = annotation.getKey("/MK");
    if (mk.isDictionary()) {
        GrayColourEntry(mk, "/BC");
        GrayColourEntry(mk, "/BG");
    }
    // A field's text colour, which may be inherited from its parents and the form itself.
    QPDFObjectHandle field = annotation;
    // The depth limit also ends the walk when the /Parent links form a loop.
    for (int depth = 0; field.isDictionary() && depth < MaxFormDepth; ++depth) {
        GrayAppearanceString(field);
        field = field.getKey("/Parent");
    }
    // The form's default string is visited once for each annotation, which is harmless as a grey
    // string is left alone.
    QPDFObjectHandle acroForm = m_Pdf->getRoot().getKey("/AcroForm");
    if (acroForm.isDictionary())
        GrayAppearanceString(acroForm);
}

// Returns true at once for a form already done. `inherited` holds the resources of the content
// that draws the form, used when it has none of its own.
bool PdfGrayConverter::ConvertForm(
    QPDFObjectHandle form, QPDFObjectHandle inherited, QString *whyNot)
{
    const QPDFObjGen id = form.getObjGen();
    if (m_Unconvertible.count(id)) {
        *whyNot = QStringLiteral("a form that cannot be converted");
        return false;
    }
    if (m_Converted.count(id))
        return true;
    // This refusal is not recorded against the form itself, since it may be within the limit when
    // drawn from somewhere less deep.
    if (m_Depth >= MaxFormDepth) {
        *whyNot = QStringLiteral("forms nested too deeply");
        return false;
    }
    m_Converted.insert(id); // also stops a form that draws itself
    QPDFObjectHandle own = form.getDict().getKey("/Resources");
    QPDFObjectHandle resources = own.isDictionary() ? own : inherited;
    // Forms drawn inside this one come back here from the filter, so the depth must cover just the
    // filtering.
    ++m_Depth;
    GrayContentFilter filter(this, m_Streams.get(), resources);
    Pl_Discard discard;
    form.filterAsContents(&filter, &discard);
    --m_Depth;
    if (!filter.ok) {
        // The early mark is taken back, or the next page drawing this form would be told that it
        // is converted.
        m_Converted.erase(id);
        m_Unconvertible.insert(id);
        *whyNot = QString::fromStdString(filter.whyNot);
        return false;
    }
    GrayBlendingSpace(form.getDict());
    // The copy is made before Provide runs and replaces the data, so it still holds the original
    // content to be filtered while writing.
    m_Streams->Provide(form, GrayStreams::Kind::Form, form.copyStream(), resources, m_Streams);
    return true;
}

bool PdfGrayConverter::ConvertType3Font(
    QPDFObjectHandle font, QPDFObjectHandle inherited, QString *whyNot)
{
    QPDFObjectHandle subtype = font.isDictionary() ? font.getKey("/Subtype") : font;
    // Other fonts have outlines without colour, so there is nothing to convert and the answer is
    // true.
    if (!subtype.isName() || subtype.getName() != "/Type3")
        return true;
    // A direct font has no number to remember it by: it is small, and converted where used.
    const bool remembered = font.isIndirect();
    const QPDFObjGen id = font.getObjGen();
    if (remembered && m_Unconvertible.count(id)) {
        *whyNot = QStringLiteral("a Type3 font that cannot be converted");
        return false;
    }
    // Tests and marks in one step. Marking before the glyphs are visited also ends the recursion
    // when a glyph shows text in its own font.
    if (remembered && !m_Converted.insert(id).second)
        return true;
    // Glyphs without resources of their own font's use those of the content that shows them.
    QPDFObjectHandle own = font.getKey("/Resources");
    QPDFObjectHandle resources = own.isDictionary() ? own : inherited;
    QPDFObjectHandle procs = font.getKey("/CharProcs");
    // Each glyph is a content stream and is converted as a form. One glyph that fails refuses the
    // font, even if the page does not show that glyph.
    for (const std::string &glyph :
        procs.isDictionary() ? procs.getKeys() : std::set<std::string>()) {
        QPDFObjectHandle proc = procs.getKey(glyph);
        if (proc.isStream() && !ConvertForm(proc, resources, whyNot)) {
            if (remembered) {
                m_Converted.erase(id);
                m_Unconvertible.insert(id);
            }
            return false;
        }
    }
    return true;
}

// Unlike a form's data, an image's grey samples need a matching dictionary, so the image's entries
// are changed here, ahead of the data.
bool PdfGrayConverter::ConvertImage(QPDFObjectHandle image, QString *whyNot)
{
    const QPDFObjGen id = image.getObjGen();
    // Remembers the refusal, so that other pages drawing this image are refused without decoding
    // it again.
    auto refuse = [&](const QString &why) {
        m_Unconvertible.insert(id);
        *whyNot = why;
        return false;
    };
    if (m_Unconvertible.count(id))
        return refuse(QStringLiteral("an image that cannot be converted"));
    if (m_Converted.count(id))
        return true;
    QPDFObjectHandle dict = image.getDict();
    // A stencil mask has no colours of its own: it is painted in the current fill colour, which
    // the content filter makes grey.
    QPDFObjectHandle mask = dict.getKey("/ImageMask");
    if (mask.isBool() && mask.getBoolValue())
        return true;
    // Without this entry the colour space could only be in the image data itself, as JPEG 2000
    // allows.
    if (!dict.hasKey("/ColorSpace"))
        return refuse(QStringLiteral("an image with its own colour space"));
    const ColorSpace space = Resolve(dict.getKey("/ColorSpace"));
    // Left exactly as it is, with its own compression and bit depth.
    if (space.kind == ColorSpace::Kind::Gray) {
        m_Converted.insert(id);
        return true;
    }
    if (space.kind == ColorSpace::Kind::Other)
        return refuse(QString::fromStdString("an image in " + space.what));
    // Decoded once to know it can be done; the grey pixels are made again while writing.
    std::string gray;
    if (!GrayPixels(image, &gray, whyNot)) {
        m_Unconvertible.insert(id);
        return false;
    }
    // The copy has to be made before the two entries below change. GrayPixels reads the colour
    // space and bit depth from it while writing, and would take the original samples for 8-bit
    // grey if it found the new values.
    m_Streams->Provide(image, GrayStreams::Kind::Image, image.copyStream(),
        QPDFObjectHandle::newNull(), m_Streams);
    // These describe what GrayPixels makes, one byte of grey per pixel, whatever the original
    // depth; width and height stay the same.
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceGray"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    m_Converted.insert(id);
    return true;
}

} // namespace viewshell
