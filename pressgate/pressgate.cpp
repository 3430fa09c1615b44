/*
 * Defines the base class's defaulted members and the factory, which hands out a PrintOperation.
 */
#include <pressgate/pressgate.h>

Pressgate::Pressgate() = default;

Pressgate::Pressgate(const Pressgate &other) = default;

Pressgate &Pressgate::operator=(const Pressgate &other) = default;

Pressgate::~Pressgate() = default;

Pressgate *Pressgate::CreateInstance()
{
    return new PrintOperation(token());
}
