/*
 * Swaps in a fresh zero-filled body buffer and frees the previous one.
 */
#include "http/response_decoder.h"

namespace vistrel {

char* ResponseDecoder::ResetBody(size_t size) {
    body_.reset(new char[size]());
    bodySize_ = size;
    return body_.get();
}

}  // namespace vistrel
