/*
 * Creates matrix payloads filled with default elements and compares them element by element. The
 * element count is checked for overflow before anything is allocated.
 */
#include "module/Matrix.h"

#include <limits>
#include <new>

namespace Tev::Module {

bool matrixElementCount(const MatrixDesc& desc, std::uint64_t& count)
{
    // Dividing avoids the overflow it tests for: with 2 columns, 2^63 rows exceed the limit of
    // 2^63 - 1 and are refused. The zero test guards the division.
    if (desc.columns != 0 && desc.rows > std::numeric_limits<std::uint64_t>::max() / desc.columns)
        return false;
    count = desc.rows * desc.columns;
    return true;
}

Matrix::Matrix(std::shared_ptr<const MatrixDesc> desc)
    : m_desc(std::move(desc))
{
    if (!m_desc)
        return;
    std::uint64_t count = 0;
    if (!matrixElementCount(*m_desc, count) || count > m_elements.max_size())
        throw std::bad_alloc();
    // Built once and then copied into each position; an element type without a default gives empty
    // handles.
    const Value element = Value::defaultValue(m_desc->elementType);
    m_elements.assign(static_cast<std::size_t>(count), element);
}

bool Matrix::operator==(const Matrix& other) const
{
    if (m_elements.size() != other.m_elements.size())
        return false;
    for (std::size_t i = 0; i < m_elements.size(); ++i) {
        const Value::Data* mine = m_elements[i].data();
        if (!mine)
            continue;
        const Value::Data* theirs = other.m_elements[i].data();
        if (!theirs || !mine->equals(*theirs))
            return false;
    }
    return true;
}

} // namespace Tev::Module
