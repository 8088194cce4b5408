// The sample figures the benchmarks walk, made once per size and kept for the process: the scene
// and every element of its tree, in walk order.
#pragma once

#include "samples/builder/SampleFigure.h"

#include <zelservices/platform/illustration2d/GatherElementsVisitor.h>
#include <zelservices/platform/illustration2d/Scene2D.h>

#include <cstddef>
#include <map>
#include <vector>

namespace zelbench {

struct SampleFigure {
    zelk::SmartPtr<zelk::illustration2d::Scene2D> scene;
    std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>> elements; // every element, in walk order
};

// The sample figure of that many elements, built on first use.
inline SampleFigure& SampleFigureOf(std::size_t size)
{
    static std::map<std::size_t, SampleFigure> figures;
    SampleFigure& figure = figures[size];
    if (!figure.scene) {
        zelsamples::SampleFigureOptions options;
        options.elements = size;
        figure.scene = zelk::MakeSmart<zelk::illustration2d::Scene2D>();
        zelsamples::BuildSampleFigure(figure.scene, options);
        zelk::illustration2d::GatherElementsVisitor gather(figure.elements, 0);
        figure.scene->GetDocument2D()->GetTree()->Accept(gather);
    }
    return figure;
}

} // namespace zelbench
