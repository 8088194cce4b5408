// The document the editor serves and every request on it. All of it runs on the kernel's
// thread, one request at a time; the HTTP side hands requests over and waits for the reply.
#pragma once

#include "tools/fig2d/host/DocumentSession.h"
#include "tools/render/FigureRenderer.h"

#include <zelservices/platform/services/Operation.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fig2d::serve {

// An answer to the page: an HTTP status and a JSON body.
struct Reply {
    int status = 200;
    nlohmann::json body;
};

Reply Refusal(int status, const std::string& message);

// What a running regeneration has reached; read by the HTTP threads while the kernel's thread
// is busy with it.
class RegenerationProgress {
public:
    void Start();
    void SetStage(const std::string& stage);
    void Finish();
    bool IsRunning() const;
    // {"running": bool, "stage": text, "seconds": elapsed}
    nlohmann::json Describe() const;

private:
    mutable std::mutex m_mutex;
    bool m_running = false;
    std::string m_stage;
    std::chrono::steady_clock::time_point m_started;
};

class EditorSession {
public:
    EditorSession(std::string documentPath, std::string modelPath, zelk::ScopedKernel& kernel);
    EditorSession(const EditorSession&) = delete;
    EditorSession& operator=(const EditorSession&) = delete;

    // Reads the document (and the model's part names); false after saying why.
    bool Open(std::ostream& err);

    // The page's view of the document for a page at revision since: "picture" says what "svg"
    // holds: "changed" (the groups of the parts listed in "changed", for a page one revision
    // behind), "whole" (the whole picture), or "current" (nothing: the page is up to date);
    // then the parts, the undo and redo names, whether anything is unsaved, the last report.
    Reply State(std::uint64_t since);
    // {"op": hide|show|isolate|delete|showAll|undo|redo|background|hiddenLines, "ids": [...],
    //  "colour": "#RRGGBB", "mode": phantom|dashed|off, "since": R}
    Reply Edit(const nlohmann::json& request);
    // {"id": element}: the selectable item of the element: its part instance; or, for the id of
    // an annotation's element (its drawing's group's data-eid, or a row of the page's list of
    // annotations), the annotation: {"element", "annotation", "kind", "name", "path", "visible",
    // "markups": its markup items [{"id", "item", "x", "y"}], "actions"}.
    Reply Pick(const nlohmann::json& request);
    Reply Save(const nlohmann::json& request);
    // {"name": "file in the document's folder", "overwrite": bool}
    Reply SaveAs(const nlohmann::json& request);
    Reply Regenerate(const nlohmann::json& request, RegenerationProgress& progress);

    // Whether the document differs from the file last read or written: the undo history stands
    // elsewhere than it stood then, or a change that is not undone (a setting of the hidden
    // lines, a regeneration) came since.
    bool IsDirty() const;

private:
    // The render information of every element built afresh (new geometry).
    void BuildRenderInfo();
    // A top-level node of the figure and what its drawing depends on.
    struct Unit {
        unsigned eid = 0;
        std::uint64_t signature = 0;
        bool part = false;
    };
    // Brings the picture up to date with the figure: the parts whose nodes changed are drawn
    // again for a page one revision behind; anything else (geometry true after a regeneration,
    // a setting of the picture, a node that is not a part) makes the whole picture new. Render
    // information is built again for new geometry only, the element map when structure says
    // elements may have come or gone.
    void Refresh(bool geometry, bool structure = true);
    // The SVG id of each part's group in the picture, by instance id.
    void NameGroups();
    // One of the figure's annotations as the page lists it and picks it.
    struct Markup {
        unsigned id = 0;
        std::string item; // the selection item's own description
        double x = 0, y = 0; // where the markup sits on the picture
    };
    struct AnnotationEntry {
        unsigned eid = 0;
        std::string kind, name, path;
        bool visible = true;
        std::vector<Markup> markups;
    };
    // Brings m_annotations up to date with the figure.
    void ListAnnotations();
    bool ElementsOf(const nlohmann::json& ids, std::vector<zelk::SmartPtr<zelk::illustration2d::Element2D>>& elements,
                    Reply& refusal);
    Reply Written(const std::string& path);
    void ReadPartNames(const std::vector<zelhost::ModelPart>& parts);

    std::string m_document_path;
    std::string m_model_path;
    zelk::ScopedKernel& m_kernel;
    zelk::SmartPtr<zelk::illustration2d::Scene2D> m_scene;
    zelk::SmartPtr<zelhost::OcctPopulator> m_populator;
    std::unique_ptr<FactoryPopulator> m_held;

    std::vector<Unit> m_units;
    std::uint64_t m_revision = 0;
    std::uint64_t m_floor = 1; // a page from before this revision gets the whole picture
    zelrender::DrawList m_list;
    zelrender::PictureFrame m_frame;
    std::string m_full;  // the whole picture of m_list, written when a page asks for it
    std::string m_patch; // the picture of the parts the last edit changed, for a page one revision behind
    std::vector<std::string> m_changed; // their groups' ids
    std::map<unsigned, std::string> m_group_of;
    std::map<unsigned, zelk::SmartPtr<zelk::illustration2d::Element2D>> m_by_id;
    std::map<unsigned, unsigned> m_instance_of; // selectable element -> its part instance
    std::vector<AnnotationEntry> m_annotations; // in the figure's order
    bool m_pick_stale = true;
    bool m_annotations_stale = true;
    std::map<std::string, std::string> m_part_names; // id path -> the model's name
    nlohmann::json m_report;                          // the last regeneration's report, or null
    // The operation the undo history would undo at the last read or write (empty when none):
    // held, so that no later operation can take its place.
    zelk::SmartPtr<zelk::Operation> m_saved_at;
    bool m_changed_outside_history = false;
    void MarkSaved();
};

} // namespace fig2d::serve
