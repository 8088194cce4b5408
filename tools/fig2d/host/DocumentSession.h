// What the model commands and the editor share to hold a figure document made from a model:
// the scene it lives in, reading it back, the populator the delta factory calls, the view of a
// regeneration, and the words for a delta's resolution.
#pragma once

#include "host/OcctPopulator.h"

#include <zelservices/deltas/PopulateDocumentDelta.h>
#include <zelservices/platform/illustration2d/Delta2D.h>
#include <zelservices/platform/illustration2d/Scene2D.h>
#include <zelservices/platform/services/Kernel.h>

#include <iosfwd>
#include <string>

namespace fig2d {

// A document with its scene, in figure units the population delta scales to millimetres.
zelk::SmartPtr<zelk::illustration2d::Scene2D> NewScene();

// Reads a stored document into the scene and applies its deltas; the factory must hold a
// populator (the population record is made into a delta only then). False after saying why.
bool LoadDocument(const std::string& path, const zelk::SmartPtr<zelk::illustration2d::Scene2D>& scene,
                  zelk::ScopedKernel& kernel, std::ostream& err);

// Holds a populator in the delta factory while it lives.
class FactoryPopulator {
public:
    explicit FactoryPopulator(const zelk::SmartPtr<zelhost::OcctPopulator>& populator);
    ~FactoryPopulator();
    FactoryPopulator(const FactoryPopulator&) = delete;
    FactoryPopulator& operator=(const FactoryPopulator&) = delete;
};

// The population delta of a document's list, or empty.
const zelservices::PopulateDocumentDelta* PopulationOf(const zelk::illustration2d::Document2D& document);

// Unless a view was given, a regeneration sees the model as it was when the document was made:
// the populator takes the document's stored camera, and draws smooth edges when the document
// did. Answers the options it populates with.
zelhost::PopulateOptions UseDocumentView(const zelk::illustration2d::Document2D& document, bool viewGiven,
                                         zelhost::OcctPopulator& populator);

// Everything a regeneration of the scene's document needs before the figure is emptied: the
// document's view (UseDocumentView), the parts the user hid whole left out of hidden-line removal
// when cutaway is true (what they covered is then drawn), and the model's parts paired with the
// figure's by where they stood, its hidden lines looked up as hidden ones
// (OcctPopulator::PrepareRegeneration). Answers the options it populates with.
zelhost::PopulateOptions PrepareRegeneration(zelk::illustration2d::Scene2D& scene, bool viewGiven, bool cutaway,
                                             zelhost::OcctPopulator& populator);

// How an identity was found again: "exact", "vectored", "containing", "held" or "not found".
const char* PassText(zelk::illustration2d::IdentityMatchPass pass);

// "resolved", "partly resolved", "unresolved (kept)" or "kept as stored".
const char* ResolutionText(const zelk::illustration2d::Delta2DReport& report);

} // namespace fig2d
