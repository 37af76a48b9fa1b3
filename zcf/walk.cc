/*
 * Walks the records by letting each decoded header locate the next one, and fetches a payload only
 * on request, from the position the last header left.
 */
#include "zcf/walk.h"

namespace zcf {

bool RecordWalk::next(Failure* failure) {
  if (done_) return false;
  uint64_t size = file_.file_size();
  // A 3-byte file ends here under kBeforeHeader (4 >= 3), but under kBehindHeader (0 >= 3 fails)
  // goes on to the header read.
  bool at_end = end_test_ == EndTest::kBeforeHeader ? next_ >= size : read_position_ >= size;
  if (at_end) {
    done_ = true;
    return false;
  }
  const uint8_t* bytes;
  Failure f = file_.get(next_, kHeaderSize, Op::kReadHeader, &bytes);
  if (f) {
    *failure = f;
    done_ = true;
    return false;
  }
  header_ = decode_header(bytes);
  // Taken before next_ moves on, since payload() counts from it.
  position_ = next_;
  read_position_ = next_ + kHeaderSize;
  next_ = next_record_position(next_, header_);
  if (header_.is_live_end()) {
    met_live_end_ = true;
    done_ = true;
    return false;
  }
  return true;
}

Failure RecordWalk::payload(Op op, const uint8_t** data) {
  return file_.get(position_ + kHeaderSize, header_.payload_length(), op, data);
}

}  // namespace zcf
