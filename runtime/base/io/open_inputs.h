// Bounds how many input files hold a descriptor at once. A join may read
// thousands of inputs, each opened at the start and read in turn, while the
// process may have as few as 1,024 descriptors: the files read least
// recently give theirs up and open again when next read.
#pragma once

namespace rk::io {

class InputFile;

namespace open_inputs {

// f holds a descriptor and was just used; others may be asked to park.
void Touch(InputFile* f);
// f closes; the table forgets it.
void Forget(InputFile* f);

}  // namespace open_inputs
}  // namespace rk::io
