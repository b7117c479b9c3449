// The keys of the corner elements: the element value key of each kind a
// corner can show, the corners themselves, and the text shown for a shooting
// parameter the photo lacks.
//
// A watermark bar shows four corner texts; what each shows is one of sixteen
// element kinds, named by its element value key, which config.yaml stores as
// the corner's name and which keys a photo's element value table. Keys are
// compared exactly, case included. The kinds' labels, and the order they are
// offered in, are the menus'. Everything here is constant data.
#pragma once

#include <string_view>

namespace vellora::photo {

// Element value keys.
inline constexpr std::string_view MODEL_VALUE = "Model";
inline constexpr std::string_view MAKE_VALUE = "Make";
inline constexpr std::string_view LENS_VALUE = "LensModel";
inline constexpr std::string_view PARAM_VALUE = "Param";
inline constexpr std::string_view DATETIME_VALUE = "Datetime";
inline constexpr std::string_view DATE_VALUE = "Date";
inline constexpr std::string_view CUSTOM_VALUE = "Custom";
inline constexpr std::string_view NONE_VALUE = "None";
inline constexpr std::string_view LENS_MAKE_LENS_MODEL_VALUE = "LensMake_LensModel";
inline constexpr std::string_view CAMERA_MODEL_LENS_MODEL_VALUE = "CameraModel_LensModel";
inline constexpr std::string_view TOTAL_PIXEL_VALUE = "TotalPixel";
inline constexpr std::string_view CAMERA_MAKE_CAMERA_MODEL_VALUE = "CameraMake_CameraModel";
inline constexpr std::string_view FILENAME_VALUE = "Filename";
inline constexpr std::string_view DATE_FILENAME_VALUE = "Date_Filename";
inline constexpr std::string_view DATETIME_FILENAME_VALUE = "Datetime_Filename";
inline constexpr std::string_view GEO_INFO_VALUE = "GeoInfo";

// Shown for a shooting parameter the photo lacks.
inline constexpr std::string_view DEFAULT_VALUE = "--";

}  // namespace vellora::photo
