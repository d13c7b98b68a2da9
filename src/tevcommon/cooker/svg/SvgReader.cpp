/*
 * Turns the tags of an SVG stream into a size, shapes and gradients held by an SvgDocument. The
 * parse loop hands each start tag to startElement, which pushes a style, lets readStyle change it
 * and then picks a reader by tag name; endElement pops that style again. Shape readers map their
 * points through the matrix of the current style, so the style must be settled before they run.
 * Gradients are registered under "#id" as they are met, so a fill or a reference finds those that
 * come earlier in the file. Content problems are reported through the job and reading goes on,
 * while broken XML or an excess of attributes makes parse return false.
 */
#include "cooker/svg/SvgReader.h"

#include "cooker/svg/SvgDocument.h"
#include "cooker/svg/SvgPathTokens.h"
#include "cooker/svg/SvgTransformParser.h"

#include "data/xml/XmlDocumentCheck.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cmath>

namespace Tev::Cooker::Detail::Svg {

namespace {

// Positive kinds have a reader of their own. Unsupported marks names that are known but give a
// warning, Ignored marks names passed over in silence, and Unknown stands for names absent from
// the table. Elements of all kinds still get a style, which is how a "g" without a reader hands
// its transform and colours to its children.
enum ElementKind {
    Unknown = -2,
    Ignored = -1,
    Unsupported = 0,
    Svg = 1,
    Path = 2,
    Rect = 3,
    Circle = 4,
    Ellipse = 5,
    Polygon = 7,
    Polyline = 8,
    LinearGradient = 12,
    RadialGradient = 13,
    Stop = 14,
};

// Turns the radians of arcToCenter into the degrees that ellipseArcTo is given.
constexpr double Pi = 3.141592653589793;

bool has(const SvgReader::Attributes& attributes, const char* name)
{
    return attributes.find(QLatin1String(name)) != attributes.end();
}

// A missing attribute and one with empty text both come back as an empty string; callers that must
// tell them apart ask has first.
QString value(const SvgReader::Attributes& attributes, const char* name)
{
    const auto it = attributes.find(QLatin1String(name));
    return it == attributes.end() ? QString() : it->second;
}

// A plain number; units, percentages and anything unreadable give 0.
float number(const SvgReader::Attributes& attributes, const char* name)
{
    // Spaces around the number are dropped, so " 12 " gives 12 while "12px" gives 0. Callers
    // cannot tell an unreadable value from a real 0.
    bool ok = false;
    const float parsed = value(attributes, name).trimmed().toFloat(&ok);
    return ok ? parsed : 0.0f;
}

} // namespace

// Names are matched exactly as written, with case and prefix, so "lineargradient" is not
// "linearGradient". The document is held by reference and must outlive the reader.
SvgReader::SvgReader(SvgDocument& document)
    : m_document(document),
      m_elements{
          {"svg", Svg},
          {"path", Path},
          {"rect", Rect},
          {"circle", Circle},
          {"ellipse", Ellipse},
          {"polygon", Polygon},
          {"polyline", Polyline},
          {"linearGradient", LinearGradient},
          {"radialGradient", RadialGradient},
          {"stop", Stop},
          {"line", Unsupported},
          {"image", Unsupported},
          {"text", Unsupported},
          {"g", Ignored},
          {"desc", Ignored},
          {"defs", Ignored},
          {"title", Ignored},
          {"metadata", Ignored},
          {"rdf:RDF", Ignored},
          {"cc:Work", Ignored},
          {"dc:format", Ignored},
          {"dc:type", Ignored},
          {"sodipodi:namedview", Ignored},
      }
{
}

void SvgReader::warning(const QString& text) { m_document.job().warning(text); }
void SvgReader::error(const QString& text) { m_document.job().error(text); }

bool SvgReader::parse(QIODevice& device)
{
    QXmlStreamReader xml(&device);
    // Prefixed names ("xlink:href", "rdf:RDF") are looked up as written, and
    // a prefix that the file forgot to declare must not stop the reading.
    xml.setNamespaceProcessing(false);
    bool attributesCounted = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        // Before the reader compares the attributes of a tag with each other,
        // which takes minutes for one of a few hundred thousand.
        if (!attributesCounted) {
            // Set before the check, so the scan runs once per stream. It waits for the first token
            // because the document's encoding is known only from there on, and that token is the
            // start of the document, before any tag.
            attributesCounted = true;
            qint64 line = 0;
            if (!Tev::Data::xmlAttributesWithinBound(device, xml.documentEncoding().toString(), &line)) {
                error(QStringLiteral("SVG : an element at line %1 has more than %2 attributes")
                          .arg(line)
                          .arg(Tev::Data::MaxXmlAttributes));
                return false;
            }
        }
        switch (token) {
        case QXmlStreamReader::StartElement: {
            Attributes attributes;
            for (const QXmlStreamAttribute& attribute : xml.attributes()) {
                attributes.insert({attribute.qualifiedName().toString(), attribute.value().toString()});
            }
            startElement(xml.qualifiedName().toString(), attributes);
            break;
        }
        // The stream reader reports an end for self-closing tags such as <rect/> too, so in
        // well-formed XML pushes and pops of styles balance.
        case QXmlStreamReader::EndElement:
            endElement();
            break;
        // Text, comments, declarations and other tokens carry nothing that is drawn here.
        default:
            break;
        }
    }
    if (xml.hasError()) {
        // A file that breaks off would otherwise cook into a partial drawing
        // reported as a success.
        error(QStringLiteral("SVG : XML error at line %1, column %2: %3")
                  .arg(xml.lineNumber())
                  .arg(xml.columnNumber())
                  .arg(xml.errorString()));
        return false;
    }
    return true;
}

bool SvgReader::startElement(const QString& qualifiedName, const Attributes& elementAttributes)
{
    const auto it = m_elements.find(qualifiedName.toStdString());
    const int kind = it == m_elements.end() ? Unknown : it->second;
    // A copy, because readStyle adds the entries of the "style" attribute to it. The readers below
    // then see them like ordinary attributes: style="stop-color:red" reaches readStop as
    // "stop-color".
    Attributes attributes = elementAttributes;
    // Pushed for unknown and ignored names as well, since endElement pops without looking at the
    // name. A push made conditional here would leave later elements with the wrong style.
    m_document.pushStyle();
    readStyle(attributes);
    switch (kind) {
    case Svg:
        readSvg(attributes);
        break;
    case Path:
        readPath(attributes);
        break;
    case Rect:
        readRect(attributes);
        break;
    case Circle:
        readCircle(attributes);
        break;
    case Ellipse:
        readEllipse(attributes);
        break;
    case Polygon:
        readPolygon(attributes);
        break;
    case Polyline:
        readPolyline(attributes);
        break;
    case LinearGradient:
        readLinearGradient(attributes);
        break;
    case RadialGradient:
        readRadialGradient(attributes);
        break;
    case Stop:
        readStop(attributes);
        break;
    case Unsupported:
        warning(QStringLiteral("'%1' SVG object not supported, please read the FAQ").arg(qualifiedName));
        break;
    case Ignored:
        break;
    // Unknown lands here. The element itself is skipped, but its children are still read, as each
    // start tag is handled on its own.
    default:
        warning(QStringLiteral("'%1' unknown SVG object, please read the FAQ").arg(qualifiedName));
        break;
    }
    return true;
}

bool SvgReader::endElement()
{
    m_document.popStyle();
    return true;
}

// Unpacks "style" first, then applies the properties one by one to the current style. That style
// is shared with the parent after the push, so makeStyleUnique has to come before each write;
// without it a child's colour would leak to its parent and siblings. A property that is absent
// leaves the inherited value alone.
void SvgReader::readStyle(Attributes& attributes)
{
    const auto style = attributes.find(QStringLiteral("style"));
    if (style != attributes.end()) {
        // "fill:red;stroke:none" becomes the two entries fill=red and stroke=none; empty pieces,
        // as after a final semicolon, are dropped.
        const QStringList parts = style->second.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            // Neither key nor value is trimmed: " stroke" is not "stroke".
            attributes.insert({part.section(QLatin1Char(':'), 0, 0), part.section(QLatin1Char(':'), 1, 1)});
        }
    }

    if (has(attributes, "fill")) {
        const QString fill = value(attributes, "fill");
        m_document.makeStyleUnique();
        // Taken after makeStyleUnique, so that the reference is to the element's own style and not
        // to the shared one.
        SvgStyle& current = m_document.currentStyle();
        // Decides whether the text is a reference to a gradient; the second pattern then cuts the
        // name out of it. Both are static, so they are compiled once and not per element.
        static const QRegularExpression urlPattern(QStringLiteral("url\\(#.*\\)"),
                                                   QRegularExpression::CaseInsensitiveOption |
                                                       QRegularExpression::DotMatchesEverythingOption);
        static const QRegularExpression urlReference(QStringLiteral("url\\(([^<]*)\\)"),
                                                     QRegularExpression::CaseInsensitiveOption);
        SvgColor color;
        // Colours are tried first. Neither "none" nor "url(#a)" is a colour to parseColor, so both
        // fall through to the branches below.
        if (parseColor(fill, color)) {
            current.fill = m_document.addFill(std::make_unique<SvgFillSolid>(color));
        } else if (urlPattern.match(fill).hasMatch()) {
            // "url(#a)" shrinks to "#a", the same form as the keys that readGradient checks in
            // m_gradients.
            const QString reference = fill.trimmed().replace(urlReference, QStringLiteral("\\1"));
            const auto gradient = m_gradients.find(reference);
            if (gradient == m_gradients.end()) {
                // The fill stays as inherited when the gradient is not found, and so it does for
                // an unsupported method below.
                warning(QStringLiteral("SVG Fill : invalid gradient id"));
            } else {
                current.fill = m_document.addFill(std::make_unique<SvgFillGradient>(gradient->second));
            }
        } else if (fill == QLatin1String("none")) {
            // A null fill means that nothing is painted, which differs from leaving the property
            // out, where the parent's fill remains.
            current.fill = nullptr;
        } else {
            warning(QStringLiteral("SVG Fill ('fill') : Unsupported fill method"));
        }
    }

    if (has(attributes, "stroke")) {
        const QString stroke = value(attributes, "stroke");
        m_document.makeStyleUnique();
        SvgStyle& current = m_document.currentStyle();
        SvgColor color;
        // Strokes take a plain colour or "none"; a gradient reference ends in the warning and
        // keeps the inherited stroke.
        if (parseColor(stroke, color)) {
            current.stroke = m_document.addStroke(std::make_unique<SvgStrokeSolid>(color));
        } else if (stroke == QLatin1String("none")) {
            current.stroke = nullptr;
        } else {
            warning(QStringLiteral("SVG Stroke ('stroke') : Unsupported stroke method"));
        }
    }

    if (has(attributes, "stroke-width")) {
        m_document.makeStyleUnique();
        QString unit;
        // The unit is read but not used, so "2px" and "2pt" both give 2. parseLength zeroes its
        // target first, so an unreadable width becomes 0 and does not fall back to the inherited
        // one.
        parseLength(value(attributes, "stroke-width"), m_document.currentStyle().strokeWidth, unit);
    }

    if (has(attributes, "fill-rule")) {
        m_document.makeStyleUnique();
        // Any value other than "evenodd" switches the rule off, even when the parent had it on.
        m_document.currentStyle().evenOdd = value(attributes, "fill-rule") == QLatin1String("evenodd");
    }

    if (has(attributes, "transform")) {
        // The inherited matrix is the left factor and the element's own the right one, so
        // transforms of nested groups add up from the outside in. If the text cannot be parsed,
        // the inherited matrix stays in force.
        const SvgMatrix kept = m_document.currentStyle().matrix;
        m_document.makeStyleUnique();
        SvgTransformParser parser(value(attributes, "transform").toStdString());
        if (parser.parse()) {
            m_document.currentStyle().matrix = multiply(kept, parser.matrix());
        } else {
            error(QStringLiteral("SVG : incorrect 'transform' attribute"));
        }
    }

    // The comparison is on the text, so "1.0" brings the warning as well. The value has no effect
    // on the drawing.
    if (has(attributes, "fill-opacity") && value(attributes, "fill-opacity") != QLatin1String("1")) {
        warning(QStringLiteral("SVG : 'fill-opacity' property not supported "));
    }
    if (has(attributes, "opacity") && value(attributes, "opacity") != QLatin1String("1")) {
        warning(QStringLiteral("SVG : 'opacity' property not supported "));
    }
}

// Settles the size in three steps: width and height if both are usable, else the viewBox, else
// 256x256. With width="100%" height="100%" viewBox="0 0 64 32" the percent units are refused and
// the size becomes 64x32. The size handed to the document is therefore never zero.
void SvgReader::readSvg(const Attributes& attributes)
{
    float width = 0.0f;
    float height = 0.0f;
    QString widthUnit;
    QString heightUnit;
    parseLength(value(attributes, "width"), width, widthUnit);
    parseLength(value(attributes, "height"), height, heightUnit);
    // Every coordinate is divided by the size: only a finite size is one.
    if (!std::isfinite(width)) {
        width = 0.0f;
    }
    if (!std::isfinite(height)) {
        height = 0.0f;
    }

    bool hasViewBox = false;
    float viewBox[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const QString viewBoxText = value(attributes, "viewBox");
    if (!viewBoxText.isEmpty()) {
        // The four numbers must be parted by single spaces. "0 0 64 32" gives four parts, while a
        // doubled space gives a fifth, empty one and the viewBox is refused with a warning.
        const QStringList parts = viewBoxText.split(QLatin1Char(' '));
        hasViewBox = parts.size() == 4;
        // hasViewBox is both the result and the loop condition: toFloat writes its success into
        // it, so the first bad number ends the loop and rejects the whole viewBox.
        for (int i = 0; hasViewBox && i < 4; ++i) {
            viewBox[i] = parts[i].toFloat(&hasViewBox);
            hasViewBox = hasViewBox && std::isfinite(viewBox[i]);
        }
        if (!hasViewBox) {
            warning(QStringLiteral("SVG header ('svg') Fail to decode viewBox"));
        }
    }

    auto usableUnit = [](const QString& unit) {
        const QString lower = unit.toLower();
        return lower.isEmpty() || lower == QLatin1String("px") || lower == QLatin1String("pt");
    };
    // A missing width leaves an empty unit, which counts as usable, so the comparison with zero is
    // what catches it.
    const bool unusable = !usableUnit(widthUnit) || !usableUnit(heightUnit) || width == 0.0f || height == 0.0f;
    if (unusable && hasViewBox && viewBox[0] >= 0.0f && viewBox[1] >= 0.0f && viewBox[2] >= 0.0f &&
        viewBox[3] >= 0.0f) {
        warning(QStringLiteral("SVG header ('svg') doesn't specify sizes, using viewBox"));
        width = viewBox[2];
        height = viewBox[3];
    }
    // Reached with a zero when neither the attributes nor the viewBox gave a size, or when the
    // viewBox itself has a zero side.
    if (width == 0.0f || height == 0.0f) {
        error(QStringLiteral("SVG header ('svg') doesn't specify sizes (->256x256)"));
        width = 256.0f;
        height = 256.0f;
    }
    m_document.setSize(width, height);
}

// Walks the path data command by command and builds one shape out of all its subpaths. The
// tokenizer keeps the current point in the path's own coordinates, while the shape and the
// remembered control point hold mapped ones, so lastPoint must be mapped before the two are
// combined. Errors inside the data do not discard what was read: the shape is added at the end in
// any case.
void SvgReader::readPath(const Attributes& attributes)
{
    const QString data = value(attributes, "d");
    if (data.isEmpty()) {
        warning(QStringLiteral("SVG Path ('path') is empty ('d')"));
        return;
    }
    auto shape = std::make_unique<SvgGeometricPolygon>(m_document.currentStylePointer());
    SvgPathTokens tokens(data);
    const SvgMatrix s = m_document.currentStyle().matrix;
    const float step = m_document.job().step;
    auto map = [&](const SvgPoint& p) { return mapPoint(p, s); };
    // Mirrors p through the centre: centre (10,10) and p (8,7) give (12,13). Both points must be
    // in the same space, here the mapped one.
    auto reflect = [](const SvgPoint& centre, const SvgPoint& p) {
        return SvgPoint{2 * centre.x - p.x, 2 * centre.y - p.y};
    };
    SvgPoint control;
    // The last command in lower case. It tells 's' and 't' whether the stored control point
    // belongs to a curve of their own sort.
    char previous = '\0';
    // A quadratic segment is the cubic whose controls lie two thirds of the
    // way from each end point to the quadratic's control point.
    auto quadraticTo = [&](const SvgPoint& start, const SvgPoint& k, const SvgPoint& end) {
        const SvgPoint c1{start.x + 2.0f / 3.0f * (k.x - start.x), start.y + 2.0f / 3.0f * (k.y - start.y)};
        const SvgPoint c2{end.x + 2.0f / 3.0f * (k.x - end.x), end.y + 2.0f / 3.0f * (k.y - end.y)};
        shape->cubicTo(c1, c2, end, step);
    };
    bool tooManyPoints = false;
    // The shape joins the document only at the end, so its own points are added to the document's
    // count here. The flag makes the error appear once and keeps the answer false from then on,
    // which ends both the inner loops and the outer one. The test comes before a segment, so the
    // last curve may still pass the limit by its own points.
    auto canGrow = [&]() {
        if (!tooManyPoints && m_document.pointCount() + shape->pointCount() > m_document.maxPoints()) {
            error(QStringLiteral("Too many points in SVG geometric object"));
            tooManyPoints = true;
        }
        return !tooManyPoints;
    };

    while (!tokens.atEnd() && canGrow()) {
        const QChar letter = tokens.readCommand();
        if (letter.isNull()) {
            warning(QStringLiteral("SVG Path ('path') does not begin with a mode character"));
            continue;
        }
        // A lower-case letter means coordinates relative to the current point. The command itself
        // is folded to lower case, so one case label serves both forms.
        const bool relative = letter.isLower();
        const char command = letter.toLower().toLatin1();
        switch (command) {
        case 'm':
            if (tokens.hasNumber()) {
                // The second argument is true for points that end a segment and false for control
                // points and radii, which must not become the current point.
                shape->moveTo(map(tokens.readPoint(relative, true)));
            } else {
                error(QStringLiteral("SVG Path ('path') : Not enough parameters inan 'm' command"));
            }
            // Further pairs after the first are lines: "m 0 0 10 0 10 10" gives one move and two
            // lines.
            while (tokens.hasNumber() && canGrow()) {
                shape->lineTo(map(tokens.readPoint(relative, true)));
            }
            break;
        case 'l':
            while (tokens.hasNumber() && canGrow()) {
                shape->lineTo(map(tokens.readPoint(relative, true)));
            }
            break;
        case 'h':
            while (tokens.hasNumber() && canGrow()) {
                // readX returns a whole point, as readY does below, because mapping needs both
                // coordinates: under a rotation a horizontal line changes y as well.
                shape->lineTo(map(tokens.readX(relative, true)));
            }
            break;
        case 'v':
            while (tokens.hasNumber() && canGrow()) {
                shape->lineTo(map(tokens.readY(relative, true)));
            }
            break;
        case 'c':
            while (tokens.hasNumber() && canGrow()) {
                // The three points are read in separate statements because C++ does not fix the
                // order in which call arguments are evaluated, and the tokens must be taken in
                // file order. The second control is kept for a following 's'.
                const SvgPoint c1 = map(tokens.readPoint(relative, false));
                control = map(tokens.readPoint(relative, false));
                const SvgPoint end = map(tokens.readPoint(relative, true));
                shape->cubicTo(c1, control, end, step);
            }
            break;
        case 's':
            while (tokens.hasNumber() && canGrow()) {
                // Only a cubic segment before leaves a control point to mirror.
                const SvgPoint start = map(tokens.lastPoint());
                // The mirror needs the old control, so it is worked out before control is
                // overwritten below. Without a cubic before it, the first control falls on the
                // start point.
                const SvgPoint c1 = previous == 'c' || previous == 's' ? reflect(start, control) : start;
                // Set inside the loop so that the second segment of the same 's' mirrors the first
                // one; the assignment after the switch would come too late for it.
                previous = 's';
                control = map(tokens.readPoint(relative, false));
                const SvgPoint end = map(tokens.readPoint(relative, true));
                shape->cubicTo(c1, control, end, step);
            }
            break;
        case 'q':
            while (tokens.hasNumber() && canGrow()) {
                // Must be fetched before the end point is read, as that read moves the current
                // point on.
                const SvgPoint start = map(tokens.lastPoint());
                control = map(tokens.readPoint(relative, false));
                const SvgPoint end = map(tokens.readPoint(relative, true));
                quadraticTo(start, control, end);
            }
            break;
        case 't':
            while (tokens.hasNumber() && canGrow()) {
                // Only a quadratic segment before leaves a control point to mirror.
                const SvgPoint start = map(tokens.lastPoint());
                // The mirrored point becomes the new control, so a run of 't' segments mirrors
                // each from the one before. After any other command it is the start point, which
                // makes the segment straight.
                control = previous == 'q' || previous == 't' ? reflect(start, control) : start;
                previous = 't';
                const SvgPoint end = map(tokens.readPoint(relative, true));
                quadraticTo(start, control, end);
            }
            break;
        case 'a':
            while (tokens.hasNumber() && canGrow()) {
                // Left unmapped, unlike in the curves above: the centre is found in the path's own
                // coordinates, and ellipseArcTo gets the matrix to apply afterwards.
                const SvgPoint start = tokens.lastPoint();
                // Radii are lengths, not positions, so they are read as absolute even for the
                // relative 'a'.
                const SvgPoint radii = tokens.readPoint(false, false);
                const float rotation = tokens.readNumber();
                const bool large = tokens.readFlag();
                const bool sweep = tokens.readFlag();
                const SvgPoint end = tokens.readPoint(relative, true);
                SvgArc arc;
                if (arcToCenter(start, end, radii, rotation, large, sweep, arc)) {
                    shape->ellipseArcTo(arc.ellipse, s, static_cast<float>(arc.startAngle * 180.0 / Pi),
                                        static_cast<float>(arc.endAngle * 180.0 / Pi), step);
                } else {
                    // When no centre can be worked out the arc becomes a straight line, and its
                    // end has to be mapped here.
                    shape->lineTo(map(end));
                }
            }
            break;
        case 'z':
            shape->close();
            break;
        default:
            warning(QStringLiteral("SVG Path ('path'): command mode '%1' not understood").arg(letter));
            // The numbers of an unknown command are dropped, so that the next round starts at a
            // letter again.
            while (tokens.hasNumber()) {
                tokens.skip();
            }
            break;
        }
        // Recorded for each command, so a line or a close between two curves stops the second from
        // mirroring the first.
        previous = command;
    }
    if (tokens.error()) {
        error(QStringLiteral("SVG Path ('path') : errors in tokenizer"));
    }
    m_document.addShape(std::move(shape));
}

void SvgReader::readRect(const Attributes& attributes)
{
    const float x = number(attributes, "x");
    const float y = number(attributes, "y");
    const float width = number(attributes, "width");
    const float height = number(attributes, "height");
    float rx;
    float ry;
    // A missing radius takes the value of the other one. The radii serve the warning alone: the
    // corners are drawn square.
    if (!has(attributes, "rx")) {
        rx = ry = number(attributes, "ry");
    } else {
        rx = number(attributes, "rx");
        ry = has(attributes, "ry") ? number(attributes, "ry") : rx;
    }
    if (rx != 0.0f || ry != 0.0f) {
        warning(QStringLiteral("SVG Rectangle ('rx','ry') : Unsupported attributes"));
    }
    // A rectangle with a zero side adds no shape.
    if (width == 0.0f || height == 0.0f) {
        return;
    }
    const SvgMatrix& s = m_document.currentStyle().matrix;
    auto shape = std::make_unique<SvgGeometricPolygon>(m_document.currentStylePointer());
    // Each corner is mapped by itself, since a rotated or skewed rectangle no longer follows the
    // axes. For x=10, y=20, width=30, height=40 the corners before mapping are (10,20), (40,20),
    // (40,60) and (10,60).
    shape->moveTo(mapPoint({x, y}, s));
    shape->lineTo(mapPoint({x + width, y}, s));
    shape->lineTo(mapPoint({x + width, y + height}, s));
    shape->lineTo(mapPoint({x, y + height}, s));
    shape->close();
    m_document.addShape(std::move(shape));
}

void SvgReader::readCircle(const Attributes& attributes)
{
    // The circle is recast as an ellipse with equal radii. Its own "rx" and "ry" are erased first,
    // so a circle without "r" reaches readEllipse with no radii and draws nothing.
    Attributes ellipse = attributes;
    ellipse.erase(QStringLiteral("rx"));
    ellipse.erase(QStringLiteral("ry"));
    const auto radius = ellipse.find(QStringLiteral("r"));
    if (radius != ellipse.end()) {
        // Copied before the erase, which destroys the entry that the iterator points to.
        const QString r = radius->second;
        ellipse.erase(radius);
        ellipse[QStringLiteral("rx")] = r;
        ellipse[QStringLiteral("ry")] = r;
    }
    readEllipse(ellipse);
}

void SvgReader::readEllipse(const Attributes& attributes)
{
    const float cx = number(attributes, "cx");
    const float cy = number(attributes, "cy");
    const float rx = number(attributes, "rx");
    const float ry = number(attributes, "ry");
    if (rx < 0.0f || ry < 0.0f || rx == 0.0f || ry == 0.0f || !m_document.takesShapes()) {
        return;
    }
    SvgEllipse mapped;
    // The ellipse goes in unrotated, with 1 and 0 as the cosine and sine of its angle. The mapped
    // one carries the matrix already, so the arc call below takes none.
    if (!mapEllipse({rx, ry, cx, cy, 1.0f, 0.0f}, m_document.currentStyle().matrix, mapped)) {
        return;
    }
    auto shape = std::make_unique<SvgGeometricPolygon>(m_document.currentStylePointer());
    // The outline starts at angle 0, where the full turn from 0 to 360 degrees begins and ends.
    // Unrotated, with cx=50 and rx=20, that is x=70.
    shape->moveTo({mapped.cx + mapped.rx * mapped.ca, mapped.cy + mapped.rx * mapped.sa});
    shape->ellipseArcTo(mapped, 0.0f, 360.0f, m_document.job().step);
    m_document.addShape(std::move(shape));
}

void SvgReader::readPolygon(const Attributes& attributes) { readPointList(attributes, true); }

void SvgReader::readPolyline(const Attributes& attributes) { readPointList(attributes, false); }

// Serves both lists, which differ in the closing line and the message texts. A missing "points" is
// passed over in silence, an empty one warns, and one that does not start with a number is an
// error; none of these adds a shape.
void SvgReader::readPointList(const Attributes& attributes, bool closed)
{
    if (!has(attributes, "points")) {
        return;
    }
    const QString points = value(attributes, "points");
    if (points.isEmpty()) {
        warning(closed ? QStringLiteral("SVG polygon is empty ('points');")
                       : QStringLiteral("SVG polyline is empty ('points');"));
        return;
    }
    const QString parseError =
        closed ? QStringLiteral("SVG Polygon: cannot parse 'points'") : QStringLiteral("SVG Polyline: cannot parse 'points'");
    SvgPathTokens tokens(points);
    if (!tokens.hasNumber()) {
        error(parseError);
        return;
    }
    const SvgMatrix& s = m_document.currentStyle().matrix;
    auto shape = std::make_unique<SvgGeometricPolygon>(m_document.currentStylePointer());
    // Kept after mapping, so that the closing line of a polygon ends on exactly the same
    // coordinates.
    const SvgPoint first = mapPoint(tokens.readPoint(false, true), s);
    shape->moveTo(first);
    while (!tokens.atEnd()) {
        if (!tokens.hasNumber()) {
            error(parseError);
            // A bad token ends the list, but the points before it are still closed and added.
            break;
        }
        shape->lineTo(mapPoint(tokens.readPoint(false, true), s));
    }
    if (closed) {
        shape->lineTo(first);
        shape->close();
    }
    m_document.addShape(std::move(shape));
}

// Reads what both gradient sorts share. On false the caller drops its gradient, which happens for
// a missing, empty or repeated id; the first gradient with an id keeps it. The reference has to be
// resolved before the spread method and the matrix, as both may be inherited from it.
bool SvgReader::readGradient(const Attributes& attributes, SvgGradient& gradient)
{
    if (!has(attributes, "id")) {
        error(QStringLiteral("SVG gradient : No gradient identifier"));
        return false;
    }
    const QString id = value(attributes, "id");
    if (id.isEmpty()) {
        error(QStringLiteral("SVG gradient : Empty gradient identifier"));
        return false;
    }
    // The '#' makes the key equal to the text of an "xlink:href" and to what readStyle cuts out of
    // "url(#a)".
    const QString key = QLatin1Char('#') + id;
    if (m_gradients.count(key) != 0) {
        error(QStringLiteral("SVG gradient : Already defined gradient identifier"));
        return false;
    }
    const auto href = m_gradients.find(value(attributes, "xlink:href"));
    if (has(attributes, "xlink:href") && href != m_gradients.end()) {
        // A reference to a gradient that has not been read yet is left null without a message.
        gradient.href = href->second;
    }
    if (has(attributes, "spreadMethod")) {
        int method = SvgGradient::Pad;
        if (parseSpreadMethod(value(attributes, "spreadMethod"), method)) {
            gradient.spreadMethod = method;
        } else {
            warning(QStringLiteral("SVG Gradient : Unsupported spread method"));
        }
    } else if (gradient.href) {
        // One step is enough for a chain of references, because the referenced gradient took over
        // its own inherited value when it was read. An attribute that is present but unreadable
        // does not inherit; the default stays.
        gradient.spreadMethod = gradient.href->spreadMethod;
    }
    if (has(attributes, "gradientTransform")) {
        SvgTransformParser parser(value(attributes, "gradientTransform").toStdString());
        if (parser.parse()) {
            gradient.matrix = parser.matrix();
        } else {
            error(QStringLiteral("SVG : incorrect 'transform' attribute"));
        }
    } else if (gradient.href) {
        gradient.matrix = gradient.href->matrix;
    }
    return true;
}

void SvgReader::readLinearGradient(const Attributes& attributes)
{
    auto gradient = std::make_unique<SvgLinearGradient>();
    if (!readGradient(attributes, *gradient)) {
        return;
    }
    gradient->x1 = number(attributes, "x1");
    gradient->y1 = number(attributes, "y1");
    gradient->x2 = number(attributes, "x2");
    gradient->y2 = number(attributes, "y2");
    const QString key = QLatin1Char('#') + value(attributes, "id");
    // The document takes ownership; the reader keeps plain pointers, one for the stops that follow
    // and one for lookups. Registering after readGradient means that a gradient naming itself in
    // "xlink:href" finds nothing.
    m_currentGradient = m_document.addGradient(std::move(gradient));
    m_gradients[key] = m_currentGradient;
}

void SvgReader::readRadialGradient(const Attributes& attributes)
{
    auto gradient = std::make_unique<SvgRadialGradient>();
    warning(QStringLiteral("Using a radial gradient, which are not supported yet.The radial gradient will be "
                           "replaced by a default color."));
    // Despite the warning the gradient is read and registered, so fills that name it still find an
    // entry and its stops have a place to go.
    if (!readGradient(attributes, *gradient)) {
        return;
    }
    gradient->cx = number(attributes, "cx");
    gradient->cy = number(attributes, "cy");
    gradient->r = number(attributes, "r");
    gradient->fx = number(attributes, "fx");
    gradient->fy = number(attributes, "fy");
    const QString key = QLatin1Char('#') + value(attributes, "id");
    m_currentGradient = m_document.addGradient(std::move(gradient));
    m_gradients[key] = m_currentGradient;
}

void SvgReader::readStop(const Attributes& attributes)
{
    // Stops go to the gradient registered last; one that comes before any gradient is dropped with
    // an error.
    if (!m_currentGradient) {
        error(QStringLiteral("SVG : Orphan gradient stop (no gradient dependency)"));
        return;
    }
    if (!has(attributes, "offset")) {
        error(QStringLiteral("SVG Stop : cannot parse 'offset'"));
        return;
    }
    float offset = number(attributes, "offset");
    // Written as a negation because comparisons with NaN are false: offset < 0 would let it pass.
    // Offsets end up between 0 and 1, so -0.5 gives 0 and 1.5 gives 1.
    if (!(offset >= 0.0f)) { // NaN included
        offset = 0.0f;
    }
    if (offset > 1.0f) {
        offset = 1.0f;
    }
    SvgColor color;
    // A missing colour is accepted in silence and a bad one warns; in both cases the stop is added
    // with the default colour, so the gradient keeps its number of stops.
    if (has(attributes, "stop-color") && !parseColor(value(attributes, "stop-color"), color)) {
        warning(QStringLiteral("SVG Stop ('stop-color') : Unsupported color"));
        color = {};
    }
    m_currentGradient->addStop({offset, color.red, color.green, color.blue});
}

} // namespace Tev::Cooker::Detail::Svg
