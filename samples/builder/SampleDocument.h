// The sample document: a figure document whose population delta holds the sample figure and
// which holds one edit of each delta type, each naming elements or annotations of that figure;
// with the populator a host gives the delta factory, and the load of a stored document.
#pragma once

#include "samples/builder/SampleFigure.h"

#include <zelservices/deltas/PopulatorInterface.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/SerializedContent.h>
#include <zelservices/platform/storage/ContentFile.h>

#include <string>

namespace zelsamples {

// Populates a document with the sample figure of its options and completes the event at once.
class SamplePopulator : public zelservices::PopulatorInterface {
public:
    explicit SamplePopulator(const SampleFigureOptions& options) : m_options(options) {}
    void Populate(const zelk::SmartPtr<zelk::illustration2d::Document2D>& document, zelk::AsyncEvent* event) override;

private:
    SampleFigureOptions m_options;
};

// The sample figure's content as the content writer writes it (its layout follows the annotation
// model switch, see Serialize2DContent), with one annotation object of the annotation library
// ("/anno/doc-callout", markups 1 and 2) added when the figure has none, so that the annotation
// step records have an annotation to name.
zelk::SmartPtr<zelk::SerializedContentElement> SampleFigureContent(const SampleFigureOptions& options);

// Fills the scene's document: the population delta holding a copy of content (read back through
// the installed kernel, whose queue is drained), then a background colour, settings, caption,
// page border, page size, delete, hide, annotation hide/show and markup move delta, each made
// from the populated figure's elements and applied. Answers false when the figure has none of
// the elements an edit needs or the content could not be read.
bool BuildSampleDocument(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                         const zelk::SerializedContentElement& content);

// The stored form of the scene's document; with legacyHide the hide record carries no
// "content_version", as records written by the legacy layout's version do not.
zelk::SmartPtr<zelk::SerializedContentElement> StoredDocument(const zelk::illustration2d::Document2D& document,
                                                              bool legacyHide);

// Loads a stored document (a file, or a tree) into the scene's document through a new delta
// reader of the delta factory, which gets a sample populator when it has none; drains the
// installed kernel's queue. status: the caller's event's completion status (-1: it never
// completed). Answers what reading the file answered.
zelk::ContentLoadResult LoadSampleDocument(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                                           const std::string& path, int& status);
zelk::ContentLoadResult LoadSampleDocument(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                                           const zelk::SerializedContentElement* top, int& status);
// The same with the tree handed over: the population keeps its content without a copy.
zelk::ContentLoadResult LoadSampleDocument(const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                                           zelk::SmartPtr<zelk::SerializedContentElement>&& top, int& status);

} // namespace zelsamples
