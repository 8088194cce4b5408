// XMLDefinitions: the names of the nodes and properties of stored figure content and of
// stored delta records, as interned symbols.
#pragma once

#include <zelservices/platform/services/Export.h>

#include <zelservices/platform/services/Symbol.h>

namespace zelservices {

// Each constant is s_ followed by its text, except the delta type names and the save
// settings names, which have member names of their own. Inline, so that each constant is
// built before any static object defined after this header in any translation unit.
class ZEL_EXPORT XMLDefinitions {
public:
    using Symbol = zelk::Symbol;

    // Figure content: the top node, groups and the element trailer.
    static inline const Symbol s_populated_content{"populated_content"};
    // Holds the version of the layout the whole tree uses. Writers take it from a process-wide
    // value that starts at X29 and can only move on to X30, so two trees written by the same
    // process may carry different versions.
    static inline const Symbol s_content_version{"content_version"};
    static inline const Symbol s_root{"root"};
    static inline const Symbol s_group{"group"};
    // Ids are handed out in the order a walk first meets the groups. An id therefore links nodes
    // within one tree only: the same group can get a different id in the next tree.
    static inline const Symbol s_group_id{"group_id"};
    // Added once for each group that owns the member, in owner order, so a member of two groups
    // carries two of these. A group gets its id when it is first met, even through a member, so
    // the value may refer to a group whose own node is not written yet.
    static inline const Symbol s_group_member_id{"group_member_id"};
    // Belongs to the trailer that an element gets when its node is closed: ids, layers and
    // functions, then the settings. The trailer thus comes after whatever the visit and the
    // element's children wrote into the node.
    static inline const Symbol s_element_id{"element_id"};
    static inline const Symbol s_layers_mask{"layers_mask"};
    static inline const Symbol s_functions{"functions"};

    // Figure content: element node kinds.
    static inline const Symbol s_anno_set{"anno_set"};
    static inline const Symbol s_annotation{"annotation"};
    static inline const Symbol s_polyline{"polyline"};
    static inline const Symbol s_bezier_path{"bezier_path"};
    static inline const Symbol s_arc{"arc"};
    static inline const Symbol s_text{"text"};
    static inline const Symbol s_callout{"callout"};
    static inline const Symbol s_inset{"inset"};
    // Names a scene node. It has nothing to do with the alias Symbol above, which is the type of
    // every constant here.
    static inline const Symbol s_symbol{"symbol"};
    static inline const Symbol s_stamp_2d{"stamp_2d"};
    static inline const Symbol s_sbom_instance{"sbom_instance"};
    // The writer's helper for associated elements takes an Annotation2DX30, so annotations of
    // other types have nothing to put under this name.
    static inline const Symbol s_associated_elements{"associated_elements"};

    // Identity records and geometry source entries.
    static inline const Symbol s_identity{"identity"};
    static inline const Symbol s_type_bit{"type_bit"};
    static inline const Symbol s_sbom_id_path{"sbom_id_path"};
    // Not the same text as "anno_path", under which annotation step deltas store the path of their
    // annotation. A lookup with one does not find the other.
    static inline const Symbol s_anno_id_path{"anno_id_path"};
    static inline const Symbol s_point_list_entry{"point_list_entry"};
    static inline const Symbol s_geom_source_data_entry{"geom_source_data_entry"};
    static inline const Symbol s_geom_data_type{"geom_data_type"};
    static inline const Symbol s_geom_data_id{"geom_data_id"};

    // Figure content: element properties.
    static inline const Symbol s_points{"points"};
    // Several texts in this group are short and general, such as "center", "start", "end" and
    // "position". They give no hint of their owner, so such a property has a meaning only together
    // with the node that holds it.
    static inline const Symbol s_center{"center"};
    static inline const Symbol s_v1{"v1"};
    static inline const Symbol s_v2{"v2"};
    static inline const Symbol s_start{"start"};
    static inline const Symbol s_end{"end"};
    static inline const Symbol s_text_pos{"text_pos"};
    static inline const Symbol s_text_str{"text_str"};
    static inline const Symbol s_text_halign{"text_halign"};
    static inline const Symbol s_text_valign{"text_valign"};
    static inline const Symbol s_text_bbox_min{"text_bbox_min"};
    static inline const Symbol s_text_bbox_max{"text_bbox_max"};
    static inline const Symbol s_callout_position{"callout_position"};
    // Plural, and one letter away from s_anchor_position below. Both are plain Symbol constants,
    // so the compiler accepts either in place of the other and a mix-up shows only in the stored
    // content.
    static inline const Symbol s_anchor_positions{"anchor_positions"};
    static inline const Symbol s_callout_type{"callout_type"};
    static inline const Symbol s_show_hidden{"show_hidden"};
    static inline const Symbol s_label_stick_point{"label_stick_point"};
    static inline const Symbol s_label_align{"label_align"};
    static inline const Symbol s_label_text{"label_text"};
    static inline const Symbol s_position{"position"};
    static inline const Symbol s_anchor_position{"anchor_position"};
    static inline const Symbol s_border_points{"border_points"};
    static inline const Symbol s_focus_points{"focus_points"};
    static inline const Symbol s_leader_type{"leader_type"};
    static inline const Symbol s_leader_width{"leader_width"};
    static inline const Symbol s_instance_id{"instance_id"};
    static inline const Symbol s_welded_id_list_entry{"welded_id_list_entry"};
    static inline const Symbol s_stamp_extents_min{"stamp_extents_min"};
    static inline const Symbol s_stamp_extents_max{"stamp_extents_max"};
    static inline const Symbol s_image_filename{"image_filename"};
    static inline const Symbol s_image_data{"image_data"};
    static inline const Symbol s_flip_hor{"flip_hor"};
    static inline const Symbol s_flip_ver{"flip_ver"};
    static inline const Symbol s_derived_from_symbol{"derived_from_symbol"};
    static inline const Symbol s_title{"title"};
    static inline const Symbol s_description{"description"};
    static inline const Symbol s_use_title{"use_title"};
    static inline const Symbol s_use_description{"use_description"};

    // Exported with the vocabulary although no writer or reader uses them.
    static inline const Symbol s_border_is_ellipse{"border_is_ellipse"};
    static inline const Symbol s_callout_border_points{"callout_border_points"};
    static inline const Symbol s_style{"style"};

    // Delta records: the envelope and shared properties.
    static inline const Symbol s_delta{"delta"};
    // Its value is one of the delta type names below. DeleteElementsDelta, for example, writes the
    // same s_delete_elements that its GetType returns; the two have to stay equal, or a record
    // would disagree with the delta it came from.
    static inline const Symbol s_delta2d_type{"delta2d_type"};
    static inline const Symbol s_delta_event_type{"delta_event_type"};
    // Tells operation steps apart. They all share the delta type "OperationStepDelta", so a
    // hide/show step and a markup move step differ here and not in "delta2d_type".
    static inline const Symbol s_step_type{"step_type"};
    // A child node of the record, not a property. Annotation step deltas put "anno_path" in it
    // first and then the properties of the concrete delta.
    static inline const Symbol s_step_delta_content{"step_delta_content"};
    static inline const Symbol s_hide{"hide"};
    // A hide record's legacy annotation identities that no annotation of the figure matched yet.
    static inline const Symbol s_pending_annotations{"pending_annotations"};
    static inline const Symbol s_caption_active{"caption_active"};
    static inline const Symbol s_page_border_active{"page_border_active"};
    static inline const Symbol s_use_current_view{"use_current_view"};
    static inline const Symbol s_save_illu_settings{"save_illu_settings"};

    // Delta type names ("delta2d_type" values).
    static inline const Symbol s_background_color{"background_color"};
    // Shares the s_settings_ prefix with the save settings constants at the end of the class, but
    // is a delta type name.
    static inline const Symbol s_settings_delta{"settings_delta"};
    // CaptionDelta derives from SettingsDelta yet overrides GetType, so code that compares type
    // names has to treat the two separately even where a cast to SettingsDelta would accept both.
    static inline const Symbol s_caption_delta{"caption_delta"};
    static inline const Symbol s_page_border_delta{"page_border_delta"};
    static inline const Symbol s_page_size_delta{"page_size_delta"};
    // This text and the three after it are in the style of class names, while the five above are
    // in lower case with underscores. The text itself goes into stored records, so making the
    // styles uniform would stop older records from matching.
    static inline const Symbol s_delete_elements{"DeleteElementsDelta"};
    static inline const Symbol s_hide_elements{"HideElementsDelta"};
    static inline const Symbol s_populate_document{"PopulateDocumentDelta"};
    static inline const Symbol s_operation_step{"OperationStepDelta"};

    // Camera of the save settings.
    static inline const Symbol s_camera{"camera"};
    static inline const Symbol s_camera_left{"camera_left"};
    static inline const Symbol s_camera_right{"camera_right"};
    static inline const Symbol s_camera_bottom{"camera_bottom"};
    static inline const Symbol s_camera_top{"camera_top"};
    static inline const Symbol s_camera_depth{"camera_depth"};
    static inline const Symbol s_camera_ortho{"camera_ortho"};
    static inline const Symbol s_camera_h_locked{"camera_h_locked"};
    static inline const Symbol s_camera_v_locked{"camera_v_locked"};
    static inline const Symbol s_camera_fit_on_resize{"camera_fit_on_resize"};
    static inline const Symbol s_camera_width{"camera_width"};
    static inline const Symbol s_camera_height{"camera_height"};
    static inline const Symbol s_camera_near_clip{"camera_near_clip"};
    static inline const Symbol s_camera_far_clip{"camera_far_clip"};
    static inline const Symbol s_camera_pixel_aspect_ratio{"camera_pixel_aspect_ratio"};
    // The camera's location is spread over three row names and s_camera_location_position, so code
    // that handles it has to deal with four properties together.
    static inline const Symbol s_camera_location_matrix_row_0{"camera_location_matrix_row_0"};
    static inline const Symbol s_camera_location_matrix_row_1{"camera_location_matrix_row_1"};
    static inline const Symbol s_camera_location_matrix_row_2{"camera_location_matrix_row_2"};
    static inline const Symbol s_camera_location_position{"camera_location_position"};
    static inline const Symbol s_camera_scale{"camera_scale"};

    // Save settings properties.
    static inline const Symbol s_settings_ThickThinUnits{"thick_thin_units"};
    static inline const Symbol s_settings_ThickLineWidth{"thick_line_width"};
    static inline const Symbol s_settings_ThinLineWidth{"thin_line_width"};
    static inline const Symbol s_settings_ThickLineColor{"thick_line_color"};
    static inline const Symbol s_settings_ThinLineColor{"thin_line_color"};
    static inline const Symbol s_settings_PhantomUnits{"phantom_units"};
    static inline const Symbol s_settings_PhantomThinWidth{"phantom_thin_width"};
    static inline const Symbol s_settings_PhantomThickWidth{"phantom_thick_width"};
    static inline const Symbol s_settings_PhantomLineStyle{"phantom_line_style"};
    // The one constant of this group whose text is exactly what follows s_settings_.
    static inline const Symbol s_settings_phantom_transparency{"phantom_transparency"};
    static inline const Symbol s_settings_Flags{"flags"};
    static inline const Symbol s_settings_ThickThinFlag{"thick_thin_flag"};
};

} // namespace zelservices
