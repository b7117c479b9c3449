// Small edits made in place on a raw EXIF block, the bytes an output carries.
//
// A block is a TIFF structure ("II*\0..." or "MM\0*..."), optionally behind
// the "Exif\0\0" that some PNG writers leave in front; offsets count from the
// TIFF header either way. An edit never moves anything but the entries of
// IFD0 and never changes the block's length, so every other offset, those
// inside a maker note included, still holds afterwards.
//
// Every read is checked against the block's end. On anything inconsistent
// (a header or directory that runs past the end, a value that lies outside
// the block or over a structure that must stay, an entry of an unexpected
// kind) an edit throws vellora::Error naming what is wrong and where, and
// leaves the block as it was: the caller decides what to carry then.
#pragma once

#include <string>

namespace vellora::photo {

// Sets the Orientation entry (0x0112) of IFD0 to 1, "normal". Returns whether
// the block holds one; a block without it is left unchanged, no entry is
// added. Throws when IFD0 cannot be read or the entry is not one SHORT.
bool set_orientation_normal(std::string& block);

// Takes the GPS data out of the block: the GPS IFD pointer (0x8825) is
// unlinked from IFD0 (the entries after it and the next-IFD offset move up
// by one entry, the freed 12 bytes at the directory's end are zeroed) and the
// GPS IFD's bytes, its directory and the values its entries point to, are
// zeroed. Returns whether the block held GPS data; a block without it comes
// back byte for byte. Besides IFD0, it reads the Exif, Interoperability and
// IFD1 directories that the block links, to make sure the zeroed bytes hold
// nothing of theirs; it throws when any of those cannot be read whole, when
// the GPS IFD or one of its values lies outside the block or over the
// header, a directory or another directory's value, when a GPS IFD entry's
// type is no TIFF type (BYTE to IFD, 1 to 13), or when IFD0 links two GPS
// IFDs.
bool remove_gps(std::string& block);

}  // namespace vellora::photo
