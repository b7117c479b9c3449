// The entries of the corner menus: each kind of corner element, by its
// element value key (photo/elements.h), with the label its entry shows. The
// order is the catalogue's: the menus number the kinds from 1 in it, and the
// settings take the keys in it as a corner's choices. Everything here is
// constant data.
#pragma once

#include "lang/messages.h"
#include "photo/elements.h"

#include <array>
#include <string_view>

namespace vellora::menu {

// Display labels, in catalogue order. Each is the id of its text in the
// message catalogue (lang/messages.h), looked up where a menu shows it.
inline constexpr std::string_view MODEL_NAME = N_("相机型号(eg. Nikon Z7)");
inline constexpr std::string_view MAKE_NAME = N_("相机厂商(eg. Nikon)");
inline constexpr std::string_view LENS_NAME = N_("镜头型号(eg. Nikkor 24-70 f/2.8)");
inline constexpr std::string_view PARAM_NAME = N_("拍摄参数(eg. 50mm f/1.8 1/1000s ISO 100)");
inline constexpr std::string_view DATETIME_NAME = N_("拍摄时间(eg. 2023-01-01 12:00)");
inline constexpr std::string_view DATE_NAME = N_("拍摄日期(eg. 2023-01-01)");
inline constexpr std::string_view CUSTOM_NAME = N_("自定义");
// One space, so the menu entry shows an empty label in every language.
inline constexpr std::string_view NONE_NAME = " ";
inline constexpr std::string_view LENS_MAKE_LENS_MODEL_NAME = N_("镜头厂商 + 镜头型号(eg. Nikon Nikkor 24-70 f/2.8)");
inline constexpr std::string_view CAMERA_MODEL_LENS_MODEL_NAME =
    N_("相机型号 + 镜头型号(eg. Nikon Z7 Nikkor 24-70 f/2.8)");
inline constexpr std::string_view TOTAL_PIXEL_NAME = N_("总像素(MP)");
inline constexpr std::string_view CAMERA_MAKE_CAMERA_MODEL_NAME = N_("相机厂商 + 相机型号(eg. DJI FC123)");
inline constexpr std::string_view FILENAME_NAME = N_("文件名");
inline constexpr std::string_view DATE_FILENAME_NAME = N_("日期 + 文件名(eg. 2023-01-01 DXO_0001)");
inline constexpr std::string_view DATETIME_FILENAME_NAME = N_("日期时间 + 文件名(eg. 2023-01-01 12:00 DXO_0001)");
inline constexpr std::string_view GEO_INFO_NAME = N_("地理信息");

// One catalogue row: the display label and the element value key.
struct ElementItem {
  std::string_view name;
  std::string_view value;
};

// The sixteen kinds in menu order; a corner submenu numbers them from 1.
inline constexpr std::array<ElementItem, 16> ITEM_LIST{{
    {MODEL_NAME, photo::MODEL_VALUE},
    {MAKE_NAME, photo::MAKE_VALUE},
    {LENS_NAME, photo::LENS_VALUE},
    {PARAM_NAME, photo::PARAM_VALUE},
    {DATETIME_NAME, photo::DATETIME_VALUE},
    {DATE_NAME, photo::DATE_VALUE},
    {CUSTOM_NAME, photo::CUSTOM_VALUE},
    {NONE_NAME, photo::NONE_VALUE},
    {LENS_MAKE_LENS_MODEL_NAME, photo::LENS_MAKE_LENS_MODEL_VALUE},
    {CAMERA_MODEL_LENS_MODEL_NAME, photo::CAMERA_MODEL_LENS_MODEL_VALUE},
    {TOTAL_PIXEL_NAME, photo::TOTAL_PIXEL_VALUE},
    {CAMERA_MAKE_CAMERA_MODEL_NAME, photo::CAMERA_MAKE_CAMERA_MODEL_VALUE},
    {FILENAME_NAME, photo::FILENAME_VALUE},
    {DATE_FILENAME_NAME, photo::DATE_FILENAME_VALUE},
    {DATETIME_FILENAME_NAME, photo::DATETIME_FILENAME_VALUE},
    {GEO_INFO_NAME, photo::GEO_INFO_VALUE},
}};

}  // namespace vellora::menu
