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

// Takes the GPS data out of the block. Every directory a reader walks is
// looked at: IFD0 and the IFDs chained after it, the Exif and
// Interoperability IFDs and the SubIFDs, wherever one links another. Each
// GPS IFD pointer (0x8825) found in one, and each XMP packet (0x02BC) whose
// text speaks of GPS, is unlinked from its directory (the entries after it
// and the next-IFD offset move up, the freed 12 bytes at the directory's end
// are zeroed), and the GPS IFDs' bytes, their directories and the values
// their entries point to, are zeroed, as are the unlinked packets. Returns
// whether the block held GPS data; a block without it comes back byte for
// byte, whatever else is wrong with it.
//
// It throws, leaving the block unchanged, when it cannot be sure of the
// result: IFD0 cannot be read whole; GPS data was found and another directory
// the walk reached cannot be read whole; a maker note holds something that
// reads as a directory with a GPS IFD pointer (maker notes are not edited);
// a GPS IFD pointer is not one LONG; a GPS IFD or one of its values lies
// outside the block or over the header, a directory or another directory's
// value; a GPS IFD entry's type is no TIFF type (BYTE to IFD, 1 to 13); a
// directory that loses an entry shares bytes with anything that stays.
bool remove_gps(std::string& block);

// Whether a reader walking the block as remove_gps() does would meet a GPS
// IFD pointer or an XMP packet that speaks of GPS; directories that cannot be
// read whole are read as far as they go. Throws only when the block has no
// TIFF header.
bool has_reachable_gps(const std::string& block);

}  // namespace vellora::photo
