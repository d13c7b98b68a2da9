// The payload of a matrix value: the shared description of its type and
// rows x columns element values in storage order. Copies clone the elements.
#pragma once

#include "module/CompoundDesc.h"
#include "module/Value.h"

#include <memory>
#include <vector>

namespace Tev::Module {

class Matrix {
public:
    Matrix() = default;
    // rows x columns clones of the element type's default value; throws
    // std::bad_alloc when that count cannot be stored.
    explicit Matrix(std::shared_ptr<const MatrixDesc> desc);

    const std::shared_ptr<const MatrixDesc>& description() const { return m_desc; }
    std::vector<Value>& elements() { return m_elements; }
    const std::vector<Value>& elements() const { return m_elements; }

    // Same element count, and every element this matrix holds is equal to the
    // other's element at that position; descriptions are not compared.
    bool operator==(const Matrix& other) const;
    bool operator!=(const Matrix& other) const { return !(*this == other); }

private:
    std::shared_ptr<const MatrixDesc> m_desc;
    std::vector<Value> m_elements;
};

// rows x columns, or false when the product does not fit 64 bits.
bool matrixElementCount(const MatrixDesc& desc, std::uint64_t& count);

} // namespace Tev::Module
