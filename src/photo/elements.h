// The catalogue of corner elements and the constants several units share.
//
// A watermark bar shows four corner texts; what each corner shows is one of
// sixteen element kinds. Each kind has a display label (the corner menus'
// entry text) and an element value key (stored in config.yaml as the corner's
// name, and the key of a photo's element value table). Keys are compared
// exactly, case included. Everything here is constant data.
#pragma once

#include "raster/colour.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace vellora::photo {

// Build-time switch (CMake option VELLORA_DEBUG, off by default): when on, the
// places that catch a failure end the program after logging it.
inline constexpr bool DEBUG = VELLORA_DEBUG != 0;

// Display labels and element value keys, in catalogue order.
inline constexpr std::string_view MODEL_NAME = "相机型号(eg. Nikon Z7)";
inline constexpr std::string_view MODEL_VALUE = "Model";
inline constexpr std::string_view MAKE_NAME = "相机厂商(eg. Nikon)";
inline constexpr std::string_view MAKE_VALUE = "Make";
inline constexpr std::string_view LENS_NAME = "镜头型号(eg. Nikkor 24-70 f/2.8)";
inline constexpr std::string_view LENS_VALUE = "LensModel";
inline constexpr std::string_view PARAM_NAME = "拍摄参数(eg. 50mm f/1.8 1/1000s ISO 100)";
inline constexpr std::string_view PARAM_VALUE = "Param";
inline constexpr std::string_view DATETIME_NAME = "拍摄时间(eg. 2023-01-01 12:00)";
inline constexpr std::string_view DATETIME_VALUE = "Datetime";
inline constexpr std::string_view DATE_NAME = "拍摄日期(eg. 2023-01-01)";
inline constexpr std::string_view DATE_VALUE = "Date";
inline constexpr std::string_view CUSTOM_NAME = "自定义";
inline constexpr std::string_view CUSTOM_VALUE = "Custom";
// One space, so the menu entry shows an empty label.
inline constexpr std::string_view NONE_NAME = " ";
inline constexpr std::string_view NONE_VALUE = "None";
inline constexpr std::string_view LENS_MAKE_LENS_MODEL_NAME = "镜头厂商 + 镜头型号(eg. Nikon Nikkor 24-70 f/2.8)";
inline constexpr std::string_view LENS_MAKE_LENS_MODEL_VALUE = "LensMake_LensModel";
inline constexpr std::string_view CAMERA_MODEL_LENS_MODEL_NAME = "相机型号 + 镜头型号(eg. Nikon Z7 Nikkor 24-70 f/2.8)";
inline constexpr std::string_view CAMERA_MODEL_LENS_MODEL_VALUE = "CameraModel_LensModel";
inline constexpr std::string_view TOTAL_PIXEL_NAME = "总像素(MP)";
inline constexpr std::string_view TOTAL_PIXEL_VALUE = "TotalPixel";
inline constexpr std::string_view CAMERA_MAKE_CAMERA_MODEL_NAME = "相机厂商 + 相机型号(eg. DJI FC123)";
inline constexpr std::string_view CAMERA_MAKE_CAMERA_MODEL_VALUE = "CameraMake_CameraModel";
inline constexpr std::string_view FILENAME_NAME = "文件名";
inline constexpr std::string_view FILENAME_VALUE = "Filename";
inline constexpr std::string_view DATE_FILENAME_NAME = "日期 + 文件名(eg. 2023-01-01 DXO_0001)";
inline constexpr std::string_view DATE_FILENAME_VALUE = "Date_Filename";
inline constexpr std::string_view DATETIME_FILENAME_NAME = "日期时间 + 文件名(eg. 2023-01-01 12:00 DXO_0001)";
inline constexpr std::string_view DATETIME_FILENAME_VALUE = "Datetime_Filename";
inline constexpr std::string_view GEO_INFO = "地理信息";
inline constexpr std::string_view GEO_INFO_VALUE = "GeoInfo";

// Shown for a shooting parameter the photo lacks.
inline constexpr std::string_view DEFAULT_VALUE = "--";
// The separator line of the watermark bars.
inline constexpr std::string_view GRAY = "#CBCBC9";
// Fill of new canvases and of borders around texts and bars.
inline constexpr raster::Rgba TRANSPARENT = raster::TRANSPARENT;

// One catalogue row: the display label and the element value key.
struct ElementItem {
  std::string_view name;
  std::string_view value;
};

// The sixteen kinds in menu order; a corner submenu numbers them from 1.
inline constexpr std::array<ElementItem, 16> ITEM_LIST{{
    {MODEL_NAME, MODEL_VALUE},
    {MAKE_NAME, MAKE_VALUE},
    {LENS_NAME, LENS_VALUE},
    {PARAM_NAME, PARAM_VALUE},
    {DATETIME_NAME, DATETIME_VALUE},
    {DATE_NAME, DATE_VALUE},
    {CUSTOM_NAME, CUSTOM_VALUE},
    {NONE_NAME, NONE_VALUE},
    {LENS_MAKE_LENS_MODEL_NAME, LENS_MAKE_LENS_MODEL_VALUE},
    {CAMERA_MODEL_LENS_MODEL_NAME, CAMERA_MODEL_LENS_MODEL_VALUE},
    {TOTAL_PIXEL_NAME, TOTAL_PIXEL_VALUE},
    {CAMERA_MAKE_CAMERA_MODEL_NAME, CAMERA_MAKE_CAMERA_MODEL_VALUE},
    {FILENAME_NAME, FILENAME_VALUE},
    {DATE_FILENAME_NAME, DATE_FILENAME_VALUE},
    {DATETIME_FILENAME_NAME, DATETIME_FILENAME_VALUE},
    {GEO_INFO, GEO_INFO_VALUE},
}};

}  // namespace vellora::photo
