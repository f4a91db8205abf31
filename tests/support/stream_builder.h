// A binary stream assembled record by record, for the tests, the fuzz targets
// and the benchmark: frames and slots appended in pre-order after the root
// record, and a header computed from what they hold. Each header word and
// the root's child count can be set instead, for the malformed streams the
// reader must refuse; raw bytes can be appended where no record would do.
//
// The root's child count is the number of top-level records: a frame record
// takes the records after it as its children until it has as many as its
// count says. Only GoogleTest-free standard C++, so that the fuzz targets and
// the benchmark take it as it is.
#ifndef VODOV32_TESTS_STREAM_BUILDER_H
#define VODOV32_TESTS_STREAM_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace blbstream {

inline constexpr char kRootLabel[] = "___BLOBROOT___";
inline constexpr uint32_t kRootLabelBytes = sizeof kRootLabel - 1;

// The words that come before the records: the seven header words, then the
// root record's child count.
enum class Word { version1, version2, version3, frames, slots, labelBytes, dataBytes, rootChildren };

class StreamBuilder {
public:
    // The header, the root record (its label, 0x80, 'f') and its child count.
    static constexpr size_t kRecordsStart = 7 * 4 + kRootLabelBytes + 2 + 4;

    StreamBuilder &frame(std::string_view label, uint32_t children) {
        place(true, children);
        record(label, 'f');
        word(records_, children);
        frames_++;
        return *this;
    }

    StreamBuilder &slot(std::string_view label, unsigned char dataType, std::string_view data) {
        place(false, 0);
        record(label, 's');
        word(records_, static_cast<uint32_t>(data.size()));
        records_.push_back(static_cast<char>(dataType));
        records_.append(data);
        slots_++;
        dataBytes_ += static_cast<uint32_t>(data.size());
        return *this;
    }
    StreamBuilder &slot(std::string_view label, unsigned char dataType, const std::vector<unsigned char> &data) {
        return slot(label, dataType, std::string_view(reinterpret_cast<const char *>(data.data()), data.size()));
    }

    // Bytes after the records so far, counted in no total.
    StreamBuilder &raw(std::string_view bytes) {
        records_.append(bytes);
        return *this;
    }

    // A word given in place of the one computed.
    StreamBuilder &set(Word which, uint32_t value) {
        overrides_[static_cast<size_t>(which)] = value;
        return *this;
    }

    // Where the next record begins in the stream.
    size_t nextOffset() const { return kRecordsStart + records_.size(); }

    std::string str() const {
        std::string out;
        out.reserve(kRecordsStart + records_.size());
        const uint32_t computed[] = {1, 0, 1, frames_ + 1, slots_, labelBytes_ + kRootLabelBytes, dataBytes_,
                                     rootChildren_};
        for (size_t i = 0; i < 7; i++) word(out, valueOf(i, computed[i]));
        out += kRootLabel;
        out += '\x80';
        out += 'f';
        word(out, valueOf(7, computed[7]));
        return out + records_;
    }

    std::vector<unsigned char> bytes() const {
        const std::string s = str();
        return std::vector<unsigned char>(s.begin(), s.end());
    }

private:
    static void word(std::string &out, uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(v >> shift);
    }

    uint32_t valueOf(size_t i, uint32_t computed) const { return overrides_[i].value_or(computed); }

    void record(std::string_view label, char type) {
        records_.append(label);
        records_ += '\x80';
        records_ += type;
        labelBytes_ += static_cast<uint32_t>(label.size());
    }

    // Counts the record about to be appended among the children of the
    // innermost frame that still takes some, or of the root. A frame leaves
    // the list once its last child is placed, so that a chain of frames of
    // one child each keeps it short.
    void place(bool frame, uint32_t children) {
        if (open_.empty())
            rootChildren_++;
        else if (--open_.back() == 0)
            open_.pop_back();
        if (frame && children != 0) open_.push_back(children);
    }

    std::string records_;
    std::vector<uint32_t> open_;  // children still to come, per open frame
    uint32_t frames_ = 0, slots_ = 0, labelBytes_ = 0, dataBytes_ = 0, rootChildren_ = 0;
    std::optional<uint32_t> overrides_[8];
};

}  // namespace blbstream

#endif
