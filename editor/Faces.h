// The editor's typefaces: four weights of Inter, made from the font files the
// binary carries. One set is shared by the whole process and lives only while
// somebody holds it; each editor window keeps a FacesHandle for its lifetime,
// so fonts asked for while an editor is open cost no typeface construction.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>
#include <memory>

namespace corvane::gui
{
/** Face indices for Faces::font. */
enum FaceIndex
{
    lightFace = 0,
    regularFace = 1,
    semiBoldFace = 2,
    boldFace = 3
};

class Faces
{
public:
    static constexpr int numFaces = 4;

    /** The bytes of one font file. */
    struct FontData
    {
        const void* data = nullptr;
        size_t size = 0;
    };

    /** Makes the four faces from font files, in index order; a file that cannot be read
        leaves its face to the framework's default sans-serif face. */
    explicit Faces (const std::array<FontData, numFaces>& files);
    ~Faces();

    /** The live set if there is one, else a new one made from the embedded fonts. */
    static std::shared_ptr<Faces> get();

    /** A font of the given face (0 Light, 1 Regular, 2 SemiBold, 3 Bold) at a point height. */
    static juce::Font font (float points, int face);

    /** The same font taken from this set rather than the shared one. */
    juce::Font makeFont (float points, int face) const;

    /** The typeface at an index, null where its font file could not be read. */
    juce::Typeface::Ptr typeface (int face) const { return typefaces[(size_t) face]; }

private:
    std::array<juce::Typeface::Ptr, numFaces> typefaces;
    // Font height (ascent plus descent) per point of em size, from each file's metrics.
    std::array<float, numFaces> heightsPerPoint {};

    JUCE_DECLARE_NON_COPYABLE (Faces)
};

/** One holder's share of the typeface set: an editor window keeps one for its whole life. */
class FacesHandle
{
public:
    FacesHandle() : faces (Faces::get()) {}

    /** The shared set this handle keeps alive. */
    Faces& get() const { return *faces; }

private:
    std::shared_ptr<Faces> faces;

    JUCE_DECLARE_NON_COPYABLE (FacesHandle)
};
} // namespace corvane::gui
