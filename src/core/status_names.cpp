/*
 * The names and meanings of the status codes and of the text reader's
 * results: the one table of them. blbStatusName and blbStatusMessage read it,
 * and so does everything built on the library (the C++ face, blbtool, the
 * README's table, which a test compares with it); nothing else spells the
 * names or the sentences out again.
 *
 * A row stands at its code's index. The numbers no call ever yields (1, 26,
 * 33) have an empty row, and the functions give null for them, as for any
 * number outside the table.
 */
#include "core.h"

namespace vodov32 {
namespace {

struct StatusText {
    const char *name;
    const char *message;
};

constexpr StatusText kStatusTexts[] = {
    /*  0 */ {"BLB_OK", "The call succeeded."},
    /*  1 */ {nullptr, nullptr},
    /*  2 */ {"BLB_ERR_NO_BLOB", "The blob handle is null."},
    /*  3 */ {"BLB_ERR_NO_SOURCE_BLOB", "The source blob handle is null."},
    /*  4 */ {"BLB_ERR_NO_TARGET_BLOB", "The target blob handle is null."},
    /*  5 */ {"BLB_ERR_NOT_SLOT", "The node is a frame where a slot is required."},
    /*  6 */ {"BLB_ERR_NOT_FRAME", "The node is a slot where a frame is required."},
    /*  7 */ {"BLB_ERR_NOT_FOUND", "The label path names no node."},
    /*  8 */ {"BLB_ERR_SOURCE_NOT_FOUND", "The source path names no node."},
    /*  9 */ {"BLB_ERR_TARGET_NOT_FOUND", "The target path names no node."},
    /* 10 */ {"BLB_ERR_NO_CURRENT_NODE", "The node pointer given holds null."},
    /* 11 */ {"BLB_ERR_AT_ROOT", "The current frame is the root frame: there is no frame to close."},
    /* 12 */ {"BLB_ERR_FAILED", "The work itself failed: a path could not be resolved, a node could not be made, "
                                "memory ran out or a system call failed."},
    /* 13 */ {"BLB_ERR_NO_NODE", "The node is null, or it is the root frame where a node with a parent is required."},
    /* 14 */ {"BLB_ERR_NO_DATA", "The new data is a null pointer or has size 0."},
    /* 15 */ {"BLB_ERR_NO_LABEL", "The label path is null or empty."},
    /* 16 */ {"BLB_ERR_NO_SOURCE_LABEL", "The source path is null or empty."},
    /* 17 */ {"BLB_ERR_NO_SOURCE_NODE", "The source node is null."},
    /* 18 */ {"BLB_ERR_NO_TARGET_LABEL", "The target path is null or empty."},
    /* 19 */ {"BLB_ERR_NO_TARGET_NODE", "The target frame is null."},
    /* 20 */ {"BLB_ERR_BAD_ARGUMENT", "An argument is missing or out of range."},
    /* 21 */ {"BLB_ERR_BAD_STREAM", "The stream is missing, empty or inconsistent with itself."},
    /* 22 */ {"BLB_ERR_SHORT_STREAM", "The stream ends inside its header."},
    /* 23 */ {"BLB_ERR_STREAM_VERSION", "The stream's version words are not 1, 0, 1."},
    /* 24 */ {"BLB_ERR_NULL_DATA", "A slot's data pointer is null."},
    /* 25 */ {"BLB_ERR_ZERO_SIZE", "A slot's size is 0."},
    /* 26 */ {nullptr, nullptr},
    /* 27 */ {"BLB_ERR_END_OF_LIST", "There is no next sibling."},
    /* 28 */ {"BLB_ERR_IS_ROOT", "The node to move is the root frame."},
    /* 29 */ {"BLB_ERR_IN_USE", "The node to delete is the current frame or one of its ancestors."},
    /* 30 */ {"BLB_ERR_COPY_INTO_SELF", "The copy's target frame is the source node or lies inside it."},
    /* 31 */ {"BLB_ERR_MOVE_INTO_SELF", "The move's target frame is the node moved or lies inside it."},
    /* 32 */ {"BLB_PARSE_EOF", "The end of the text was reached."},
    /* 33 */ {nullptr, nullptr},
    /* 34 */ {"BLB_PARSE_NO_MEMORY", "Memory ran out while the text was read."},
    /* 35 */ {"BLB_PARSE_BAD_ESCAPE", "A backslash is followed by a byte that begins no escape."},
    /* 36 */ {"BLB_PARSE_NO_LABEL_COLON", "No colon follows a slot's label."},
    /* 37 */ {"BLB_PARSE_NO_TYPE_COLON", "No colon follows a slot's data type."},
    /* 38 */ {"BLB_PARSE_NO_SIZE_COLON", "No colon follows a slot's size."},
    /* 39 */ {"BLB_PARSE_NO_FRAME_LABEL", "No quoted label follows a '('."},
    /* 40 */ {"BLB_PARSE_BAD_TOKEN", "A character inside a frame begins no entry."},
};

constexpr int kStatusCount = static_cast<int>(sizeof kStatusTexts / sizeof kStatusTexts[0]);
static_assert(kStatusCount == BLB_PARSE_BAD_TOKEN + 1, "one row for every number up to the last result");

const StatusText *statusText(int code) noexcept {
    if (code < 0 || code >= kStatusCount) return nullptr;
    return &kStatusTexts[code];
}

}  // namespace
}  // namespace vodov32

using namespace vodov32;

extern "C" BLB_API const char *blbStatusName(int code) noexcept {
    const StatusText *text = statusText(code);
    return text != nullptr ? text->name : nullptr;
}

extern "C" BLB_API const char *blbStatusMessage(int code) noexcept {
    const StatusText *text = statusText(code);
    return text != nullptr ? text->message : nullptr;
}
