/*
 * Writes KML placemarks to one or more files at once. The constructor opens a temporary per
 * target, dumphead writes the opening elements, the output methods add placemarks, and dumptail
 * closes the document and renames the files into place; they have to be called in that order. Red
 * placemarks go to every target, the other kinds to the first alone. Once the files are open,
 * failures go through stop, which drops the temporaries before the tool ends.
 */
#include "tools/common/kml.hpp"

#include <cstdint>
#include <filesystem>

#include "support/hydro_stop.hpp"
#include "support/list_directed.hpp"
#include "tools/common/tool_stop.hpp"

namespace tools_common {

namespace {

using tavren::ListRecord;

// A field's blanks removed (for the compact coordinates tuple).
std::string trimmed(const std::string &field) {
    // For "  12.5 " a is 2 and b is 5, so four characters from position 2 are kept. A field of
    // blanks alone gives an empty string.
    const auto a = field.find_first_not_of(' ');
    const auto b = field.find_last_not_of(' ');
    return a == std::string::npos ? std::string() : field.substr(a, b - a + 1);
}

// Length of the valid UTF-8 sequence starting at s[i], or 0.
std::size_t utf8_length(std::string_view s, std::size_t i) {
    // The lead byte gives the length n and the first bits of the code point; each following byte
    // adds six. For C3 A9, n is 2 and cp becomes (3 << 6) | 0x29 = 0xE9, which is at least 0x80,
    // so the result is 2.
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80)
        return 1;
    if ((c & 0xE0) == 0xC0) {
        n = 2;
        cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3;
        cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text is invalid, and the loop below must not read past
    // that end.
    if (i + n > s.size())
        return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (d & 0x3F);
    }
    // Overlong forms, surrogates, values past U+10FFFF and the two
    // non-characters U+FFFE, U+FFFF are no XML characters.
    const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF) || cp == 0xFFFE ||
        cp == 0xFFFF)
        return 0;
    return n;
}

} // namespace

// Makes a text fit to stand between two tags. Quotation marks pass unchanged, so the result is not
// meant for an attribute value.
std::string xml_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        const std::size_t n = utf8_length(text, i);
        // One question mark replaces one byte, and decoding resumes at the very next byte, so a
        // valid character after a broken one is not lost.
        if (n == 0) {
            out += '?';
            ++i;
            continue;
        }
        if (n == 1) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '&')
                out += "&amp;";
            else if (c == '<')
                out += "&lt;";
            else if (c == '>')
                out += "&gt;";
            else if (u < 0x20 && c != '\t' && c != '\n' && c != '\r')
                out += '?';
            else
                out += c;
        } else {
            // A multi-byte character is copied whole; its bytes are all 0x80 or above and cannot
            // be mistaken for markup.
            out.append(text.substr(i, n));
        }
        i += n;
    }
    return out;
}

namespace {

// The file a target names, for telling two names of one file apart.
std::filesystem::path identity(const std::string &target) {
    std::error_code ec;
    // The weak form accepts a path whose last parts do not exist yet, as is usual for an output.
    // "out.kml" and "./out.kml" give the same result; if the path cannot be resolved, the name is
    // compared as given.
    auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(target, ec), ec);
    return ec ? std::filesystem::path(target) : p;
}

} // namespace

Kml::Kml(const std::vector<std::string> &targets) {
    // Two outputs into one file would lose one document to the other.
    for (std::size_t a = 0; a < targets.size(); ++a)
        for (std::size_t b = a + 1; b < targets.size(); ++b)
            if (identity(targets[a]) == identity(targets[b]))
                fail("the KML files " + targets[a] + " and " + targets[b] +
                     " are one file: no file changed");
    for (const auto &t : targets) {
        auto o = std::make_unique<Output>();
        o->file = std::make_unique<tavren::OutputFile>(t);
        o->stream.open(o->file->temporary(), std::ios::binary | std::ios::trunc);
        // The output joins the list before its stream is tested, so that stop also removes the
        // temporary of the one that failed.
        outputs_.push_back(std::move(o));
        if (!outputs_.back()->stream)
            stop("cannot write the KML file " + t);
    }
}

void Kml::line(Output &o, const std::string &text) {
    o.stream << text << '\n';
    // The stream is buffered, so a full disk may show up some lines later or not before the close,
    // which dumptail tests again.
    if (!o.stream)
        stop("failed to write the KML file " + o.file->target());
}

void Kml::stop(const std::string &message) {
    // The tool ends without unwinding: remove the temporaries first.
    outputs_.clear();
    fail(message);
}

void Kml::all(const std::string &text) {
    for (auto &o : outputs_)
        line(*o, text);
}

void Kml::first(const std::string &text) {
    // Needs at least one target: front() of an empty list is undefined.
    line(*outputs_.front(), text);
}

void Kml::dumphead() {
    all(R"(<?xml version="1.0" encoding="UTF-8"?>)");
    all(R"( <kml xmlns="http://www.opengis.net/kml/2.2">)");
    all("   <Document> ");
    // The id is what outputred refers to as "#red".
    all(R"( <Style id="red">)");
    all(" <IconStyle>");
    all(" <Icon>");
    all(" <href>http://maps.google.com/mapfiles/kml/paddle/red-circle.png</href>");
    all(" </Icon>");
    all(" </IconStyle>");
    all(" </Style>");
}

void Kml::dumptail() {
    all("   </Document> ");
    all("   </kml> ");
    // Closing flushes what is still buffered. The test after it catches a failed last write while
    // the targets are still untouched.
    for (auto &o : outputs_) {
        o->stream.close();
        if (!o->stream)
            stop("failed to close the KML file " + o->file->target());
    }
    // Every target must take its document before the first is renamed, so
    // that a failure leaves all of them as they were.
    for (auto &o : outputs_) {
        std::error_code ec;
        if (std::filesystem::is_directory(o->file->target(), ec))
            stop("cannot replace the KML file " + o->file->target() +
                 ": it is a directory; no file changed");
    }
    for (auto &o : outputs_) {
        try {
            o->file->commit();
        } catch (const std::exception &e) {
            stop(std::string("failed to rename the KML file into place: ") + e.what());
        }
    }
}

// Ends a placemark as well as writing its point: the closing tag here matches the one its callers
// open, so it must be their last call.
void Kml::point(float lat, float lon, bool to_all) {
    auto put = [&](const std::string &s) { to_all ? all(s) : first(s); };
    put(" <Point>");
    put("    <coordinates>");
    // Appended piece by piece: g++ 12 warns falsely (-Wrestrict) on a chain
    // of operator+ that starts from a literal.
    std::string tuple(" ");
    // KML wants longitude before latitude, the reverse of the parameters and of the description
    // texts. Blanks separate tuples there, so the padding of the formatted numbers has to go.
    tuple += trimmed(tavren::list_real(lon));
    tuple += ',';
    tuple += trimmed(tavren::list_real(lat));
    put(tuple);
    put(" </coordinates>");
    put(" </Point>");
    put(" </Placemark>");
}

void Kml::outputred(float lat, float lon, int value, std::string_view name, int ii, int jj) {
    all(" <Placemark>");
    // The name comes from a station list and may hold markup characters, so it is escaped; the
    // numbers need no such treatment.
    all((ListRecord() << "<name>" << xml_text(tavren::trim_trailing(name)) << "</name>").str());
    all(" <description>");
    all((ListRecord() << lat << "," << lon << "," << value << ",(ii,jj)" << ii << "," << jj).str());
    all(" </description>");
    all(" <styleUrl>#red</styleUrl>");
    point(lat, lon, true);
}

// The running number k becomes the placemark's name. There is no style reference, so the viewer's
// default icon is shown.
void Kml::outputsingel(float lat, float lon, int order, int ii, int jj, int k) {
    first(" <Placemark>");
    first((ListRecord() << "<name>" << k << "</name>").str());
    first(" <description>");
    first(
        (ListRecord() << lat << "," << lon << "," << order << ",(ii,jj)" << ii << "," << jj).str());
    first(" </description>");
    point(lat, lon, false);
}

// Every placemark of this kind is named 0, and its description leaves out the grid indices.
void Kml::outputsingel_station(float lat, float lon, int order) {
    first(" <Placemark>");
    first((ListRecord() << "<name>" << 0 << "</name>").str());
    first(" <description>");
    first((ListRecord() << lat << "," << lon << "," << order).str());
    first(" </description>");
    point(lat, lon, false);
}

// Has no name element; the description starts with a legend giving the order of the values that
// follow it.
void Kml::outputsingle(float lat, float lon, int order, float elev, int i, int j) {
    first(" <Placemark>");
    first(" <description>");
    first((ListRecord() << "(elev,lat,lonin,order,i,j) " << elev << "," << lat << "," << lon << ","
                        << order << "," << i << "," << j)
              .str());
    first(" </description>");
    point(lat, lon, false);
}

} // namespace tools_common
