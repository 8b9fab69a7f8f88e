/*
 * Maps a reply header to its camera generation, and a generation letter to its static set-request
 * layout, giving nullptr for any letter other than I, J or K.
 */
#include "discovery/kdsp_packet.h"

namespace vistrel {

char Generation(const _kdsp_pdu_hdr_t& hdr) {
    if (hdr.kind == 'J' && hdr.flags != 0) {
        return 'K';
    }
    return hdr.kind;
}

const SetRequestLayout* SetLayoutFor(char generation) {
    switch (generation) {
        case 'I':
            return &kSetLayoutI;
        case 'J':
            return &kSetLayoutJ;
        case 'K':
            return &kSetLayoutK;
        default:
            return nullptr;
    }
}

}  // namespace vistrel
