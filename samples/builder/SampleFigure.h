// BuildSampleFigure: a sample 2D figure that holds every element kind of the document model,
// for the fig2d tool, the whole-figure tests and the benchmarks.
#pragma once

#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SmartPtr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelsamples {

struct SampleFigureOptions {
    // Scales the figure to about this many elements by adding part blocks (six elements each)
    // below the base figure; a value below the base figure's size builds the base figure alone.
    std::size_t elements = 0;
    // Builds what legacy content holds: annotation objects (callout, magnifier inset, symbol)
    // behind legacy annotation elements instead of the current annotation elements, and inset
    // content marked by the annotation-id setting instead of a content group.
    bool legacy = false;
    // Gives each bulk group of part blocks a callout associated with its first block's outline
    // (current variant only), so that annotations grow with the figure.
    bool annotate_blocks = false;
};

// What a build made.
struct SampleFigureSummary {
    std::size_t elements = 0;    // elements made, temporary ones included
    std::size_t temporary = 0;   // of which temporary (and the children of temporary ones)
    std::size_t groups = 0;      // groups made, the document's container and inset content groups excluded
    std::size_t annotations = 0; // annotation elements made (current or legacy)
    unsigned highest_id = 0;     // the highest element id given
};

// The file name the stamps give as their image ("sample-stamp.png"); the stamp without image
// data is loaded from it.
inline constexpr const char* kSampleStampImageFile = "sample-stamp.png";
inline constexpr std::uint32_t kSampleStampImageWidth = 4;
inline constexpr std::uint32_t kSampleStampImageHeight = 4;

// The encoded image of the stamps: a small PNG file's bytes.
const std::vector<std::uint8_t>& SampleStampPng();

// Builds the sample figure into the scene's document, which should be a new one, and gives the
// scene the bill-of-material tree that holds the 3D instances its SBOM instance elements show
// (welded ones included). Fills summary when given. Answers false, building nothing, for an
// empty scene.
bool BuildSampleFigure(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene, const SampleFigureOptions& options,
                       SampleFigureSummary* summary = nullptr);

// A new bill-of-material tree with the 3D instances a figure built with these options names:
// what a host gives a fresh scene before it reads the figure's content back.
zelk::SmartPtr<zelk::illustration::SbomTree> BuildSampleSbomTree(const SampleFigureOptions& options);

} // namespace zelsamples
