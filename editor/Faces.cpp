// Typeface set: the four embedded Inter faces, shared while somebody holds them.
//
// Sizes are point heights (em sizes). The framework here sizes a font by its
// ascent plus descent, so a point height p becomes a font height of
// p x (ascender - descender) / unitsPerEm, read from the font file's own 'hhea'
// and 'head' tables (about 1.21 for Inter). Reading those tables first is also
// the check that the bytes are a font at all: the framework's font loader
// dereferences a null face when handed bytes it cannot parse.
#include "editor/Faces.h"

#include "BinaryData.h"

#include <cstdint>

namespace corvane::gui
{
namespace
{
// Inter's ascent plus descent per point, used for a face that falls back to the default face.
constexpr float nominalHeightPerPoint = 1.21f;

uint32_t readBigEndian (const uint8_t* bytes, size_t count)
{
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

/** Ascent plus descent per unit of em size from an sfnt font file; 0 when the file is not one. */
float heightPerPointOf (const Faces::FontData& file)
{
    const auto* bytes = static_cast<const uint8_t*> (file.data);
    const size_t size = file.size;
    if (bytes == nullptr || size < 12)
        return 0.0f;

    const auto numTables = readBigEndian (bytes + 4, 2);
    size_t headOffset = 0, hheaOffset = 0;
    for (uint32_t i = 0; i < numTables; ++i)
    {
        const size_t record = 12 + 16 * (size_t) i;
        if (record + 16 > size)
            return 0.0f;
        const auto tag = readBigEndian (bytes + record, 4);
        const auto offset = (size_t) readBigEndian (bytes + record + 8, 4);
        if (tag == 0x68656164) // 'head'
            headOffset = offset;
        else if (tag == 0x68686561) // 'hhea'
            hheaOffset = offset;
    }
    if (headOffset == 0 || hheaOffset == 0 || headOffset + 20 > size || hheaOffset + 8 > size)
        return 0.0f;

    const auto unitsPerEm = (float) readBigEndian (bytes + headOffset + 18, 2);
    const auto ascender = (float) (int16_t) readBigEndian (bytes + hheaOffset + 4, 2);
    const auto descender = (float) (int16_t) readBigEndian (bytes + hheaOffset + 6, 2);
    if (unitsPerEm <= 0.0f || ascender - descender <= 0.0f)
        return 0.0f;
    return (ascender - descender) / unitsPerEm;
}

std::array<Faces::FontData, Faces::numFaces> embeddedFonts()
{
    return { { { BinaryData::InterLight_otf, (size_t) BinaryData::InterLight_otfSize },
               { BinaryData::InterRegular_otf, (size_t) BinaryData::InterRegular_otfSize },
               { BinaryData::InterSemiBold_otf, (size_t) BinaryData::InterSemiBold_otfSize },
               { BinaryData::InterBold_otf, (size_t) BinaryData::InterBold_otfSize } } };
}
} // namespace

Faces::Faces (const std::array<FontData, numFaces>& files)
{
    for (size_t i = 0; i < files.size(); ++i)
    {
        const float heightPerPoint = heightPerPointOf (files[i]);
        if (heightPerPoint <= 0.0f)
            continue;

        auto made = juce::Typeface::createSystemTypefaceFor (files[i].data, files[i].size);
        // A file whose outlines the framework cannot read comes back without a family name.
        if (made == nullptr || made->getName().isEmpty())
            continue;

        typefaces[i] = std::move (made);
        heightsPerPoint[i] = heightPerPoint;
    }
}

Faces::~Faces()
{
    // Released in reverse order of making.
    for (auto i = typefaces.size(); i-- > 0;)
        typefaces[i] = nullptr;
}

std::shared_ptr<Faces> Faces::get()
{
    static juce::SpinLock lock;
    static std::weak_ptr<Faces> live;

    // Held while the faces are made, so a second caller waits and then shares the same set.
    const juce::SpinLock::ScopedLockType scoped (lock);
    if (auto existing = live.lock())
        return existing;

    auto made = std::make_shared<Faces> (embeddedFonts());
    live = made;
    return made;
}

juce::Font Faces::font (float points, int face)
{
    return get()->makeFont (points, face);
}

juce::Font Faces::makeFont (float points, int face) const
{
    const auto index = (size_t) face;
    if (typefaces[index] == nullptr)
    {
        // The editor still opens with readable text when a face could not be made.
        const int style = face >= semiBoldFace ? juce::Font::bold : juce::Font::plain;
        return juce::Font (juce::Font::getDefaultSansSerifFontName(), points * nominalHeightPerPoint, style);
    }

    juce::Font font (typefaces[index]);
    font.setHeight (points * heightsPerPoint[index]);
    return font;
}
} // namespace corvane::gui
